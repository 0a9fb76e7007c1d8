# Sharing control: the parameter rules, and sharing end to end to the receiver emulator.
kestro_add_test(ShareParametersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareParametersTest.cpp
    LIBS rivecast_core LABELS engine share)
kestro_add_test(ShareWorkerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareWorkerTest.cpp
    LIBS rivecast_core LABELS engine share)
