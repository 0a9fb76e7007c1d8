# Window facts: the share list and its titles and icons, without and with a window manager.
add_library(kestro_test_windows STATIC ${CMAKE_CURRENT_LIST_DIR}/TestWindows.cpp)
target_include_directories(kestro_test_windows PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_test_windows PUBLIC PkgConfig::X11LIBS)

kestro_add_test(WindowListTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowListTest.cpp
    LIBS kestro_platform_x11 kestro_test_windows kestro_test_painter
    LABELS platform windows X11)
