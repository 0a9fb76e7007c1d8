# Parsers of discovery replies and PIN-code server replies.
kestro_add_fuzz(DiscoveryReplyFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryReplyFuzz.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/discovery_reply)

kestro_add_fuzz(PinCodeServerReplyFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinCodeServerReplyFuzz.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pin_code_reply)
