add_library(kestro_app_ui_tray_host STATIC ${CMAKE_CURRENT_LIST_DIR}/TrayHost.cpp)
target_link_libraries(kestro_app_ui_tray_host PUBLIC X11 Xtst Threads::Threads)
kestro_add_test(TrayHostTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayHostTest.cpp
    LIBS kestro_app_ui kestro_app_core kestro_app_deployment_test kestro_resources kestro_app_ui_tray_host
         KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
