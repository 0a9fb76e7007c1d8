# The install step and the first run through tools/run.sh, each tested from outside.
kestro_add_test(InstallTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstallTest.cpp
    LIBS kestro_program_harness Qt5::Test MAIN kestro_qt_test_main LABELS app X11)
kestro_add_test(RunScriptTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunScriptTest.cpp
    LIBS kestro_program_harness kestro_test_windows kestro_platform_x11 Qt5::Test MAIN kestro_qt_test_main LABELS app X11)
if(TARGET InstallTest)
    add_dependencies(InstallTest Kestro kestro_install_icons)
    target_compile_definitions(InstallTest PRIVATE KESTRO_CMAKE="${CMAKE_COMMAND}" KESTRO_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(RunScriptTest Kestro kestro-test-receiver)
    target_compile_definitions(RunScriptTest PRIVATE KESTRO_BUILD_DIR="${CMAKE_BINARY_DIR}"
        KESTRO_RUN_SCRIPT="${CMAKE_SOURCE_DIR}/tools/run.sh")
endif()
