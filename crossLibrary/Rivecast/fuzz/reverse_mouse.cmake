# Reverse control over arbitrary touch events and target rectangles.
kestro_add_fuzz(ReverseMouseFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReverseMouseFuzz.cpp
    LIBS rivecast_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/reverse_mouse)
