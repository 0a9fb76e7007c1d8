kestro_add_test(AutoConnectTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutoConnectTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test kestro_program_harness
    MAIN kestro_qt_test_main LABELS app X11)
