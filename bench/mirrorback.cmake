# Mirror-back decode-and-render CPU per frame and receive-to-screen latency.
if(TARGET rivecast_core AND TARGET kestro_receiver_emulator)
    add_executable(mirrorback_bench ${CMAKE_CURRENT_LIST_DIR}/mirrorback_bench.cpp)
    target_link_libraries(mirrorback_bench PRIVATE rivecast_core kestro_receiver_emulator)
endif()
