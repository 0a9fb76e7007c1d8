# Window titles and icons, which other programs write.
kestro_add_fuzz(WindowTextFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTextFuzz.cpp
    LIBS kestro_platform_x11)
