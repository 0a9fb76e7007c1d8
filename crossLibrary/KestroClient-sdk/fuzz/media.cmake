# One target per receive parser of the media, touch and annotation ports.
foreach(parser VideoFraming:video_framing AudioFraming:audio_framing TouchPacket:touch_packet
        AnnotationMessage:annotation_message)
    string(REPLACE ":" ";" parser ${parser})
    list(GET parser 0 name)
    list(GET parser 1 corpus)
    kestro_add_fuzz(${name}Fuzz
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}Fuzz.cpp
        LIBS kestro_client_core
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus})
endforeach()
