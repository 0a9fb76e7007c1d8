kestro_add_test(ProgramMirrorbackTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramMirrorbackTest.cpp
    LIBS kestro_program_harness kestro_receiver_emulator KestroClient-sdk MAIN kestro_qt_test_main LABELS app X11)
