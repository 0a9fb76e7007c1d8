# System sound: the record core and recorder on the in-memory sound server, and the whole
# path on the sandbox's PulseAudio to the receiver emulator.
add_library(kestro_audio_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/audio/AudioTestSupport.cpp)
target_include_directories(kestro_audio_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/audio)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(kestro_audio_test_support PUBLIC PkgConfig::FFMPEG PkgConfig::PULSE_SIMPLE Threads::Threads)

kestro_add_test(AudioRecorderTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/AudioRecorderTest.cpp
    LIBS rivecast_core kestro_audio_fake kestro_audio_test_support
    LABELS engine audio)

kestro_add_test(AudioPulseTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/AudioPulseTest.cpp
    LIBS rivecast_core kestro_audio_test_support kestro_receiver_emulator
    LABELS engine audio PULSE)

kestro_add_test(SessionAudioTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/SessionAudioTest.cpp
    LIBS rivecast_core kestro_audio_test_support kestro_receiver_emulator
    LABELS engine audio PULSE)

# The whole share path with sound, through the C interface (the session tests' host).
kestro_add_test(AudioShareTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/AudioShareTest.cpp
    LIBS rivecast_session_host kestro_receiver_emulator kestro_test_painter kestro_audio_test_support Rivecast KestroClient-sdk
    LABELS engine audio share X11 PULSE
    TIMEOUT 600)
