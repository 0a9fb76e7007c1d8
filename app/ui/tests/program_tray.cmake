kestro_add_test(ProgramTrayTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramTrayTest.cpp
    LIBS kestro_program_harness kestro_app_ui_tray_host MAIN kestro_qt_test_main LABELS app X11)
