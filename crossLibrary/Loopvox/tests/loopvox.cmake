# Loopvox: the recorder on the in-memory sound server, the library on the sandbox's
# PulseAudio, and its exports.
kestro_add_test(LoopvoxTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoopvoxTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../src/LoopvoxExports.cpp
    LIBS loopvox_core kestro_audio_fake kestro_audio_test_support
    LABELS loopvox audio)
target_compile_definitions(LoopvoxTest PRIVATE LOOPVOX_BUILD)

add_executable(loopvox_crash_helper ${CMAKE_CURRENT_LIST_DIR}/LoopvoxCrashHelper.cpp)
target_link_libraries(loopvox_crash_helper PRIVATE Loopvox)

kestro_add_test(LoopvoxLibraryTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoopvoxLibraryTest.cpp
    LIBS Loopvox kestro_audio_test_support
    LABELS loopvox audio PULSE)
if(TARGET LoopvoxLibraryTest)
    add_dependencies(LoopvoxLibraryTest loopvox_crash_helper)
    target_compile_definitions(LoopvoxLibraryTest PRIVATE LOOPVOX_CRASH_HELPER="$<TARGET_FILE:loopvox_crash_helper>")
endif()

add_test(NAME LoopvoxExports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:Loopvox> ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
set_tests_properties(LoopvoxExports PROPERTIES LABELS "loopvox;unit")
