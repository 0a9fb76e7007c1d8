# The control channel: packet tables, and the scrambling against the emulated receiver's own; the
# channel, and the record through the client object, against the emulated receiver.
kestro_add_test(kestro_control_packet_test
    SOURCES ControlPacketTest.cpp
    LIBS kestro_client_core kestro_receiver_emulator
    LABELS "sdk;unit")

kestro_add_test(kestro_control_channel_test
    SOURCES ControlChannelTest.cpp
    LIBS kestro_receiver_emulator kestro_client_core
    LABELS "sdk;emulator"
    TIMEOUT 600)

kestro_add_test(kestro_control_record_test
    SOURCES ControlRecordTest.cpp
    LIBS kestro_receiver_emulator kestro_client_core
    LABELS "sdk;emulator")
