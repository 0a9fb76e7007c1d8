# The harness that tests the built program through the screen (ProgramHarness.h), and its own test.
add_library(kestro_program_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/ProgramHarness.cpp)
target_include_directories(kestro_program_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_program_harness PUBLIC Qt5::Widgets GTest::gtest PRIVATE kestro_platform_x11
    kestro_test_windows Xtst)
target_compile_definitions(kestro_program_harness PRIVATE KESTRO_TEST_COPY="$<TARGET_FILE:kestro_test_copy>")
add_dependencies(kestro_program_harness kestro_test_copy)

kestro_add_test(ProgramHarnessTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramHarnessTest.cpp
    LIBS kestro_program_harness Qt5::Test MAIN kestro_qt_test_main LABELS app X11)
