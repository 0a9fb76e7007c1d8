# Capture pipeline: size tables, conversion, and the threads under Xvfb.
kestro_add_test(MirrorTargetSizeTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorTargetSizeTest.cpp
    LIBS rivecast_tables LABELS mirror)
kestro_add_test(GrabFailureCountTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/GrabFailureCountTest.cpp
    LIBS rivecast_tables LABELS mirror)
kestro_add_test(GrabScheduleTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/GrabScheduleTest.cpp
    LIBS rivecast_tables LABELS mirror)
kestro_add_test(MirrorConverterTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorConverterTest.cpp
    LIBS rivecast_convert LABELS mirror)
kestro_add_test(MirrorPipelineTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorPipelineTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MirrorTestSupport.cpp
    LIBS rivecast_core kestro_test_painter LABELS mirror X11 TIMEOUT 600)
kestro_add_test(MirrorFallbackTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorFallbackTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MirrorTestSupport.cpp
    LIBS rivecast_core kestro_test_painter LABELS mirror X11)
if(TEST MirrorFallbackTest)
    set_tests_properties(MirrorFallbackTest PROPERTIES ENVIRONMENT "KESTRO_XVFB_ARGS=-extension MIT-SHM")
endif()
kestro_add_test(MirrorConverterQualityTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/MirrorConverterQualityTest.cpp
    LIBS rivecast_convert LABELS mirror)
