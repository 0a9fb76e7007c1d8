kestro_add_test(kestro_app_mainwindow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
    LIBS kestro_app_ui kestro_resources kestro_app_core kestro_app_deployment_test kestro_receiver_emulator
         KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main X11 PULSE LABELS app)
# The form's header comes from the library (the test has no form of its own).
if(TARGET kestro_app_mainwindow_test)
    set_target_properties(kestro_app_mainwindow_test PROPERTIES AUTOUIC OFF)
endif()
