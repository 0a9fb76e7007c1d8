kestro_add_test(BridgeTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/BridgeTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test kestro_receiver_emulator KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
