# The control channel's received-packet handler.
kestro_add_fuzz(kestro_control_packet_fuzz
    SOURCES ControlPacketFuzz.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/control)
