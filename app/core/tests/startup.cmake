kestro_add_test(StartupTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp
    LIBS Qt5::Widgets kestro_program_harness kestro_receiver_emulator KestroClient-sdk MAIN kestro_qt_test_main LABELS app X11)
if(TARGET StartupTest)
    add_dependencies(StartupTest kestro_test_copy)
    target_compile_definitions(StartupTest PRIVATE
        KESTRO_TEST_COPY="$<TARGET_FILE:kestro_test_copy>" KESTRO_TEST_MODE_CODE="${KESTRO_TEST_TEST_MODE_CODE}")
endif()
