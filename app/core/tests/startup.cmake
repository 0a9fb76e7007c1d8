kestro_add_test(kestro_app_startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp
    LIBS Qt5::Widgets kestro_app_x11_test_support kestro_receiver_emulator KestroClient-sdk MAIN kestro_qt_test_main X11 LABELS app)
if(TARGET kestro_app_startup_test)
    add_dependencies(kestro_app_startup_test kestro_test_copy)
    target_compile_definitions(kestro_app_startup_test PRIVATE
        KESTRO_TEST_COPY="$<TARGET_FILE:kestro_test_copy>" KESTRO_TEST_MODE_CODE="${KESTRO_TEST_TEST_MODE_CODE}")
endif()
