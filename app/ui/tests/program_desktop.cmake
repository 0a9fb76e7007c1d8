kestro_add_test(ProgramDesktopTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramDesktopTest.cpp
    LIBS kestro_program_harness MAIN kestro_qt_test_main LABELS app X11)
