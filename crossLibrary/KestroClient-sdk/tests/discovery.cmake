# Receiver discovery, code lookups and the PIN-code server client.
kestro_add_test(LookupArithmeticTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookupArithmeticTest.cpp
    LIBS kestro_client_core
    LABELS sdk unit)

foreach(name DiscoveryTest LookupTest PinCodeServerTest)
    kestro_add_test(${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS kestro_client_core kestro_receiver_emulator
        LABELS sdk sandbox)
endforeach()
