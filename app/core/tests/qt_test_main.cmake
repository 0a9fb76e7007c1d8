# The Qt test main, shared by the main program's test binaries (MAIN kestro_qt_test_main).
add_library(kestro_qt_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp)
target_include_directories(kestro_qt_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_qt_test_main PUBLIC kestro_test_support GTest::gtest Qt5::Widgets)

add_library(kestro_app_x11_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/X11TestSupport.cpp)
target_include_directories(kestro_app_x11_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_app_x11_test_support PUBLIC X11 Xtst)
