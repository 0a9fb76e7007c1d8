kestro_add_test(ExtendedScreenProgramTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExtendedScreenProgramTest.cpp
    LIBS Qt5::Widgets Qt5::Test kestro_program_harness kestro_receiver_emulator kestro_test_painter kestro_platform_driver KestroClient-sdk MAIN kestro_qt_test_main
    LABELS app display XORG TIMEOUT 600)
if(TARGET ExtendedScreenProgramTest)
    add_dependencies(ExtendedScreenProgramTest kestro_test_copy Virtmon kestro-display-driver)
endif()
