# Video, audio, touch and annotation channels against the receiver emulator.
foreach(area Media Touch Annotation)
    string(TOLOWER ${area} _lower)
    kestro_add_test(kestro_${_lower}_channels_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${area}ChannelsTest.cpp
        LIBS kestro_client_core kestro_receiver_emulator
        LABELS "sdk;channels")
endforeach()
