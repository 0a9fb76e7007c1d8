# Reverse mouse control: mappings and gestures with a recording injector; XTest under Xvfb.
kestro_add_test(ReverseMouseTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReverseMouseTest.cpp
    LIBS rivecast_core LABELS mouse)
kestro_add_test(XTestMouseTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/XTestMouseTest.cpp
    LIBS rivecast_core kestro_test_painter LABELS mouse X11)
