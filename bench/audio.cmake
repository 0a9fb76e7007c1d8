# System sound path against ffmpeg's pulse input with libmp3lame on the same sink monitor.
if(TARGET kestro_audio_core AND TARGET kestro_receiver_emulator)
    add_executable(audio_bench ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
    target_link_libraries(audio_bench PRIVATE kestro_audio_core rivecast_core kestro_receiver_emulator kestro_audio_test_support Threads::Threads)
endif()
