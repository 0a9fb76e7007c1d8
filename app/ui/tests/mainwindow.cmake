kestro_add_test(kestro_app_mainwindow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
    LIBS kestro_app_ui kestro_resources kestro_app_core kestro_app_deployment_test kestro_receiver_emulator kestro_test_windows
         KestroClient-sdk Qt5::Test Qt5::DBus
    MAIN kestro_qt_test_main X11 PULSE LABELS app)
# The form's header comes from the library (the test has no form of its own).
if(TARGET kestro_app_mainwindow_test)
    set_target_properties(kestro_app_mainwindow_test PROPERTIES AUTOUIC OFF)
endif()
# The session lock test runs a private bus with the stand-in logind.
if(TARGET kestro_app_mainwindow_test)
    add_dependencies(kestro_app_mainwindow_test kestro_fake_login1)
    target_compile_definitions(kestro_app_mainwindow_test PRIVATE KESTRO_FAKE_LOGIN1="$<TARGET_FILE:kestro_fake_login1>")
endif()
