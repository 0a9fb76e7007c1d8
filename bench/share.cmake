# Sharing end to end to the receiver emulator, against ffmpeg's x11grab + libx264.
if(TARGET rivecast_session_host AND TARGET kestro_receiver_emulator)
    add_executable(share_bench ${CMAKE_CURRENT_LIST_DIR}/share_bench.cpp)
    target_link_libraries(share_bench PRIVATE rivecast_session_host kestro_receiver_emulator kestro_bench_support
        Rivecast KestroClient-sdk X11 Threads::Threads)
endif()
