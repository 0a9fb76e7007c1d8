# Grabbers, displays and the virtual screen.

kestro_add_test(GrabberTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/GrabberTest.cpp
    LIBS rivecast_core kestro_test_painter
    LABELS engine capture X11)

kestro_add_test(DisplayMonitorsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DisplayMonitorsTest.cpp
    LIBS rivecast_core kestro_test_painter
    LABELS engine display X11)

kestro_add_test(VirtualScreenTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtualScreenTest.cpp
    LIBS rivecast_core kestro_platform_sim kestro_test_painter
    LABELS engine display X11
    TIMEOUT 600)
if(TARGET VirtualScreenTest)
    add_dependencies(VirtualScreenTest Virtmon)
endif()
