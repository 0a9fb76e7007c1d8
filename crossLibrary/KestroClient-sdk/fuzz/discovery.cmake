# Parsers of discovery replies and PIN-code server replies. Each parser's source is compiled
# into its target as well, so that libFuzzer builds see its coverage.
kestro_add_fuzz(kestro_discovery_reply_fuzz
    SOURCES DiscoveryReplyFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/../src/ReceiverReply.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/discovery_reply)

kestro_add_fuzz(kestro_pin_code_reply_fuzz
    SOURCES PinCodeServerReplyFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/../src/DeviceCastChannel.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pin_code_reply)
