# Parsers of discovery replies and PIN-code server replies. Each parser's source is compiled
# into its target as well, so that libFuzzer builds see its coverage.
kestro_add_fuzz(DiscoveryReplyFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryReplyFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/../src/ReceiverReply.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/discovery_reply)

kestro_add_fuzz(PinCodeServerReplyFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinCodeServerReplyFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/../src/DeviceCastChannel.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pin_code_reply)
