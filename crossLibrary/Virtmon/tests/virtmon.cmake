kestro_add_test(VirtmonTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtmonTest.cpp
    LIBS virtmon_core kestro_platform_driver kestro_test_painter
    LABELS virtmon display X11)
if(TARGET VirtmonTest)
    add_dependencies(VirtmonTest Virtmon)
    target_compile_definitions(VirtmonTest PRIVATE VIRTMON_LIBRARY_FILE="$<TARGET_FILE:Virtmon>")
endif()

# The driver program started on demand, on a real X server.
kestro_add_test(VirtmonXorgTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VirtmonXorgTest.cpp
    LIBS virtmon_core kestro_platform_x11
    LABELS virtmon display XORG)
if(TARGET VirtmonXorgTest)
    target_compile_definitions(VirtmonXorgTest PRIVATE VIRTMON_DRIVER_PROGRAM_FILE="$<TARGET_FILE:kestro-display-driver>")
endif()
