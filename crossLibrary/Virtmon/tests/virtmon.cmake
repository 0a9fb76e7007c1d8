kestro_add_test(VirtmonTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtmonTest.cpp
    LIBS virtmon_core kestro_platform_driver kestro_test_painter
    LABELS virtmon display X11)
if(TARGET VirtmonTest)
    add_dependencies(VirtmonTest Virtmon)
    target_compile_definitions(VirtmonTest PRIVATE VIRTMON_LIBRARY_FILE="$<TARGET_FILE:Virtmon>")
endif()
