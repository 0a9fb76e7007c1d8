# The control channel's received-packet handler.
kestro_add_fuzz(ControlPacketFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlPacketFuzz.cpp
    LIBS kestro_client_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/control)
