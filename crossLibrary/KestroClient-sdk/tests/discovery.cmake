# Receiver discovery, code lookups and the PIN-code server client.
kestro_add_test(kestro_lookup_arithmetic_test
    SOURCES LookupArithmeticTest.cpp
    LIBS kestro_client_core
    LABELS "sdk;unit")

kestro_add_test(kestro_discovery_test
    SOURCES DiscoveryTest.cpp
    LIBS kestro_client_core kestro_receiver_emulator
    LABELS "sdk;sandbox")

kestro_add_test(kestro_lookup_test
    SOURCES LookupTest.cpp
    LIBS kestro_client_core kestro_receiver_emulator
    LABELS "sdk;sandbox")

kestro_add_test(kestro_pin_code_server_test
    SOURCES PinCodeServerTest.cpp
    LIBS kestro_client_core kestro_receiver_emulator
    LABELS "sdk;sandbox")
