set(KESTRO_SANDBOX ${CMAKE_SOURCE_DIR}/tools/sandbox.sh)

# How tests are wired:
# - Each library's CMakeLists.txt includes its tests' and fuzz targets' fragments by name, test
#   fragments only with KESTRO_BUILD_TESTS: `include(tests/<area>.cmake)`, `include(fuzz/<area>.cmake)`.
#   Fragments name their files through ${CMAKE_CURRENT_LIST_DIR}. Sources are listed, never globbed.
# - A test target is named after its source file: tests/<What>Test.cpp builds <What>Test.
# - A fuzz target likewise: fuzz/<What>Fuzz.cpp builds <What>Fuzz; its seeds lie under fuzz/corpus/.
# - A library's export check is the test <Library>Exports.

# kestro_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [MAIN target])
# One test binary; ctest runs it in a test sandbox of its own (a private network namespace).
# Three labels also shape that sandbox: X11 gives it a private Xvfb, XORG a private real X server
# instead (Xorg with the dummy driver: outputs, a screen that grows; tools/xorg-dummy.sh), PULSE a
# private PulseAudio (so `ctest -L X11` selects exactly the Xvfb tests). The binary refuses to run
# outside a sandbox. MAIN names the library with the binary's main (kestro_test_main by default).
function(kestro_add_test name)
    if(NOT KESTRO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kestro_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}"
            " (X11 and PULSE are labels: LABELS ... X11 PULSE)")
    endif()
    if(NOT T_MAIN)
        set(T_MAIN kestro_test_main)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} GTest::gtest Threads::Threads)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(_opts "")
    if("X11" IN_LIST T_LABELS)
        list(APPEND _opts --x11)
    endif()
    if("XORG" IN_LIST T_LABELS)
        list(APPEND _opts --xorg)
    endif()
    if("PULSE" IN_LIST T_LABELS)
        list(APPEND _opts --pulse)
    endif()
    add_test(NAME ${name} COMMAND ${KESTRO_SANDBOX} ${_opts} $<TARGET_FILE:${name}> --gtest_color=no)
    # Tests never rearrange the machine's outputs: a recording fake stands in for the display
    # topology unless a test chooses RandR itself.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
        ENVIRONMENT "KESTRO_DISPLAY_TOPOLOGY=fake")
endfunction()

# kestro_add_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# With KESTRO_FUZZ a libFuzzer binary; otherwise a replay driver that runs the corpus and
# a fixed number of pseudo-random inputs as an ordinary test.
function(kestro_add_fuzz name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(KESTRO_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        # tools/test.sh reads this list to run each target for a bounded time.
        file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${CMAKE_BINARY_DIR}/bin/${name} ${F_CORPUS}\n")
    elseif(KESTRO_BUILD_TESTS)
        add_executable(${name} ${F_SOURCES})
        target_link_libraries(${name} PRIVATE ${F_LIBS} kestro_fuzz_replay)
        set(_corpus "")
        if(F_CORPUS)
            set(_corpus ${F_CORPUS})
        endif()
        add_test(NAME ${name} COMMAND ${KESTRO_SANDBOX} $<TARGET_FILE:${name}> ${_corpus})
        set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "fuzz")
    endif()
endfunction()
