# Engine C interface, callback tables and log; frame queue and pools; software encoder.
kestro_add_test(EngineApiTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineApiTest.cpp
    LIBS Rivecast ${CMAKE_DL_LIBS}
    LABELS engine)
target_compile_definitions(EngineApiTest PRIVATE RIVECAST_LIBRARY_PATH="$<TARGET_FILE:Rivecast>")

kestro_add_test(EngineLogTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineLogTest.cpp
    LIBS rivecast_core
    LABELS engine)

kestro_add_test(FrameQueueTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameQueueTest.cpp
    LIBS rivecast_core
    LABELS engine)

kestro_add_test(OpenH264EncoderTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenH264EncoderTest.cpp
    LIBS rivecast_core
    LABELS engine)

kestro_add_test(OpenH264AbsentTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenH264AbsentTest.cpp
    LIBS rivecast_core
    LABELS engine)
