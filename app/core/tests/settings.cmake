kestro_add_test(SettingsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test MAIN kestro_qt_test_main LABELS app X11)
