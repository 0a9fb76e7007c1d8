# The sound server layer (PulseAudio) for the system recorder, and its in-memory stand-in.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
add_library(kestro_platform_pulse STATIC ${CMAKE_CURRENT_LIST_DIR}/PulseAudioSystem.cpp ${CMAKE_CURRENT_LIST_DIR}/WaitableTimer.cpp)
target_include_directories(kestro_platform_pulse PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestro_platform_pulse PUBLIC PkgConfig::PULSE Threads::Threads)

add_library(kestro_audio_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/FakeAudioSystem.cpp)
target_include_directories(kestro_audio_fake PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestro_audio_fake PUBLIC Threads::Threads)
