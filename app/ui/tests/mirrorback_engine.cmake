kestro_add_test(MirrorbackEngineTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorbackEngineTest.cpp
    LIBS kestro_app_ui kestro_app_core kestro_app_deployment_test kestro_resources kestro_receiver_emulator
         KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
