# Grabwin through its exports, against windows of the test's own under Xvfb.
kestro_add_test(GrabwinTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/GrabwinTest.cpp
    LIBS Grabwin kestro_test_windows kestro_test_painter
    LABELS grabwin X11 TIMEOUT 300)
if(TARGET GrabwinTest)
    target_compile_definitions(GrabwinTest PRIVATE GRABWIN_LIBRARY_FILE="$<TARGET_FILE:Grabwin>")
endif()
