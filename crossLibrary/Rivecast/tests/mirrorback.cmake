# Mirror-back player under Xvfb, fed by the receiver emulator's H.264.
kestro_add_test(MirrorbackPlayerTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorbackPlayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SdlLeakSuppressions.cpp
    LIBS rivecast_core kestro_test_painter kestro_receiver_emulator LABELS mirrorback X11 TIMEOUT 600)
kestro_add_test(MirrorbackRelayTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorbackRelayTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SdlLeakSuppressions.cpp
    LIBS rivecast_core kestro_test_painter kestro_receiver_emulator LABELS mirrorback X11 TIMEOUT 600)
kestro_add_test(ReverseControlTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReverseControlTest.cpp
    LIBS rivecast_core kestro_test_painter kestro_receiver_emulator LABELS mouse X11 TIMEOUT 600)
