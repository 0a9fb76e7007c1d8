# The system sound record core, shared by the engine and the Loopvox library: one build of
# the loop, the device switch, LAME, the frame cutting and the resampler, linked into both.
set(KESTRO_AUDIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioRecordLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioResampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mp3Encoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mp3FrameBuffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaybackDeviceSwitch.cpp)
list(REMOVE_ITEM RIVECAST_SOURCES ${KESTRO_AUDIO_CORE_SOURCES})
add_library(kestro_audio_core STATIC ${KESTRO_AUDIO_CORE_SOURCES})
target_include_directories(kestro_audio_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${MP3LAME_INCLUDE_DIR})
target_link_libraries(kestro_audio_core PUBLIC kestro_platform_pulse PkgConfig::FFMPEG ${MP3LAME_LIBRARY} Threads::Threads)
