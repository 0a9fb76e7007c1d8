# Window shares: the Grabwin frame queue, and the pipeline's window path through Grabwin (and
# its fallback to XGetImage) under Xvfb.
kestro_add_test(WindowShareTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowShareTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowShareHost.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MirrorTestSupport.cpp
    LIBS rivecast_core kestro_test_windows kestro_test_painter LABELS mirror grabwin X11 TIMEOUT 600)
if(TARGET WindowShareTest AND TARGET Grabwin)
    # Loaded by name at run time, from beside the test.
    add_dependencies(WindowShareTest Grabwin)
endif()

# The same, through the engine's C interface to the receiver emulator.
kestro_add_test(WindowShareEndToEndTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowShareEndToEndTest.cpp
    LIBS rivecast_session_host kestro_receiver_emulator kestro_test_painter kestro_test_windows Rivecast
         KestroClient-sdk
    LABELS "engine;share;grabwin" X11 TIMEOUT 600)
if(TARGET WindowShareEndToEndTest AND TARGET Grabwin)
    add_dependencies(WindowShareEndToEndTest Grabwin)
endif()
