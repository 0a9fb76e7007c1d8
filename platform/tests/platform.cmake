# Display layer tests: each runs against its own Xvfb inside the sandbox.
add_library(kestro_test_painter STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPainter.cpp)
target_include_directories(kestro_test_painter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_test_painter PUBLIC kestro_platform_x11)

kestro_add_test(PlatformDisplayTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformDisplayTest.cpp
    LIBS kestro_platform_display kestro_test_painter
    LABELS platform display X11)

kestro_add_test(DisplayDriverTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DisplayDriverTest.cpp
    LIBS kestro_platform_driver kestro_test_painter
    LABELS platform display X11)
