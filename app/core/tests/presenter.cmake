kestro_add_test(PresenterTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresenterTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test kestro_receiver_emulator KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
