kestro_add_test(kestro_app_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test MAIN kestro_qt_test_main X11 LABELS app)
