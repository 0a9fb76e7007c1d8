kestro_add_test(CloseTrayTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloseTrayTest.cpp
    LIBS kestro_app_ui kestro_app_core kestro_app_deployment_test kestro_resources KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
