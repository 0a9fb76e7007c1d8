# Sharing control: the parameter rules, and sharing end to end to the receiver emulator.
kestro_add_test(ShareParametersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareParametersTest.cpp
    LIBS rivecast_tables LABELS engine share)
kestro_add_test(ShareWorkerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareWorkerTest.cpp
    LIBS rivecast_core LABELS engine share)

foreach(name ShareEndToEndTest ShareChangesTest ShareStressTest ShareHostileTest)
    kestro_add_test(${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS rivecast_session_host kestro_receiver_emulator kestro_test_painter kestro_platform_sim Rivecast KestroClient-sdk
        LABELS "engine;share" X11 TIMEOUT 600)
    if(TARGET ${name})
        add_dependencies(${name} Virtmon)
    endif()
endforeach()

kestro_add_test(EmulatorVideoTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmulatorVideoTest.cpp
    LIBS rivecast_core kestro_receiver_emulator KestroClient-sdk LABELS "engine;share;emulator")
