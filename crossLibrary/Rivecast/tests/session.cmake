# The receiver session through the engine's C interface, against the receiver emulator.
# The recording host of the session, share and window tests (and the share benchmark).
add_library(rivecast_session_host STATIC ${CMAKE_CURRENT_LIST_DIR}/SessionHost.cpp)
target_include_directories(rivecast_session_host PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(rivecast_session_host PUBLIC Rivecast)

kestro_add_test(SessionConnectTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionConnectTest.cpp
    LIBS rivecast_session_host kestro_receiver_emulator Rivecast KestroClient-sdk
    LABELS "engine;session")

kestro_add_test(SessionUnitTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionUnitTest.cpp
    LIBS rivecast_core
    LABELS "engine;session;unit")

kestro_add_test(SessionSearchTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionSearchTest.cpp
    LIBS rivecast_session_host kestro_receiver_emulator Rivecast KestroClient-sdk
    LABELS "engine;session")

kestro_add_test(SessionSparseHostTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionSparseHostTest.cpp
    LIBS kestro_receiver_emulator Rivecast KestroClient-sdk
    LABELS "engine;session")
