kestro_add_test(kestro_app_devicelist_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceListTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test kestro_receiver_emulator KestroClient-sdk
    MAIN kestro_qt_test_main X11 LABELS app)
