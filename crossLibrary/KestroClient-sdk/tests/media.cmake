# Video, audio, touch and annotation channels against the receiver emulator.
foreach(name MediaChannelsTest TouchChannelsTest AnnotationChannelsTest)
    kestro_add_test(${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS kestro_client_core kestro_receiver_emulator
        LABELS sdk channels)
endforeach()
