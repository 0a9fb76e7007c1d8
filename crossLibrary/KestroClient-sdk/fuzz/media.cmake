# One target per receive parser of the media, touch and annotation ports.
foreach(target video_framing audio_framing touch_packet annotation_message)
    kestro_add_fuzz(kestro_fuzz_${target}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/Fuzz_${target}.cpp
        LIBS kestro_client_core
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
endforeach()
