kestro_add_test(ProgramUpdateCoreTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramUpdateCoreTest.cpp
    LIBS kestro_app_update_core kestro_app_core kestro_app_deployment_test KestroClient-sdk
    MAIN kestro_qt_test_main LABELS app X11)
