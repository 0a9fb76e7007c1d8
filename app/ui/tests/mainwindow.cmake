kestro_add_test(MainWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
    LIBS kestro_app_ui kestro_resources kestro_app_core kestro_app_deployment_test kestro_receiver_emulator kestro_test_windows
         kestro_app_ui_tray_host KestroClient-sdk Qt5::Test Qt5::DBus
    MAIN kestro_qt_test_main LABELS app X11 PULSE)
# The form's header comes from the library (the test has no form of its own).
if(TARGET MainWindowTest)
    set_target_properties(MainWindowTest PROPERTIES AUTOUIC OFF)
endif()
# The session lock test runs a private bus with the stand-in logind.
if(TARGET MainWindowTest)
    add_dependencies(MainWindowTest kestro_fake_login1)
    target_compile_definitions(MainWindowTest PRIVATE KESTRO_FAKE_LOGIN1="$<TARGET_FILE:kestro_fake_login1>")
endif()
