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
    LIBS rivecast_core kestro_platform_driver kestro_test_painter
    LABELS engine display X11
    TIMEOUT 600)
if(TARGET VirtualScreenTest)
    add_dependencies(VirtualScreenTest Virtmon)
endif()

# The same screen where the Virtmon library cannot be loaded: the binary's own loads go through
# a dlopen of the test's that does not find it.
kestro_add_test(VirtmonAbsentTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtmonAbsentTest.cpp
    LIBS rivecast_core kestro_platform_driver kestro_test_painter
    LABELS engine display X11)
if(TARGET VirtmonAbsentTest)
    target_link_options(VirtmonAbsentTest PRIVATE -Wl,--wrap=dlopen)
    add_dependencies(VirtmonAbsentTest Virtmon)
endif()
