# The control channel: packet tables; the channel, its scrambling, and the record through the
# client object, against the emulated receiver.
kestro_add_test(ControlPacketTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlPacketTest.cpp
    LIBS kestro_client_core
    LABELS sdk unit)

kestro_add_test(ControlChannelTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlChannelTest.cpp
    LIBS kestro_receiver_emulator kestro_client_core
    LABELS sdk emulator
    TIMEOUT 600)

kestro_add_test(ControlRecordTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlRecordTest.cpp
    LIBS kestro_receiver_emulator kestro_client_core
    LABELS sdk emulator)
