kestro_add_test(UserNameTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserNameTest.cpp
    LIBS kestro_app_core kestro_app_deployment_test MAIN kestro_qt_test_main LABELS app slow X11 TIMEOUT 300)
