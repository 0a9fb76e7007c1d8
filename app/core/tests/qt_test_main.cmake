# The Qt test main, shared by the main program's test binaries (MAIN kestro_qt_test_main).
# Objects, not an archive: the sanitizer hook must be linked although nothing calls it.
add_library(kestro_qt_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp ${CMAKE_CURRENT_LIST_DIR}/SanitizerSuppressions.cpp)
target_include_directories(kestro_qt_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestro_qt_test_main PUBLIC kestro_test_support GTest::gtest Qt5::Widgets)

# The sanitizer runtimes look the hooks up dynamically (KESTRO_SANITIZER_HOOK_EXPORTS: app/).
target_link_options(kestro_qt_test_main INTERFACE ${KESTRO_SANITIZER_HOOK_EXPORTS})
