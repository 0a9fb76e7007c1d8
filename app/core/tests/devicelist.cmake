kestro_add_test(DeviceListTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceListTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test kestro_receiver_emulator KestroClient-sdk
    MAIN kestro_qt_test_main LABELS app X11)
