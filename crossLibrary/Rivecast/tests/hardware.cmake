# System probe and the hardware encoder path: tables and the packet queue; the whole path
# under Xvfb with the hardware encoder library's software back-end.
kestro_add_test(HardwareTablesTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/HardwareTablesTest.cpp
    LIBS rivecast_core LABELS mirror hardware)
kestro_add_test(HardwarePathTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HardwarePathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MirrorTestSupport.cpp
    LIBS rivecast_core kestro_test_painter LABELS mirror hardware X11 TIMEOUT 600)
