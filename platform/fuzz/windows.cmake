# Window titles and icons, which other programs write.
kestro_add_fuzz(kestro_window_text_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTextFuzz.cpp
    LIBS kestro_platform)
