kestro_add_test(ProgramEntryTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramEntryTest.cpp
    LIBS kestro_program_harness kestro_receiver_emulator Qt5::Test MAIN kestro_qt_test_main LABELS app X11)
