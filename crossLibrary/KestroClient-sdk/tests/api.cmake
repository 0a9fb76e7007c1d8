# The C interface through the shared library, as the engine uses it; golden bytes of the
# exported helpers; the client object's own operations through the static build; the exports.
kestro_add_test(ClientApiTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClientApiTest.cpp
    LIBS KestroClient-sdk kestro_receiver_emulator
    LABELS sdk unit)

kestro_add_test(NetUtilsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetUtilsTest.cpp
    LIBS KestroClient-sdk
    LABELS sdk unit)

kestro_add_test(ClientCoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClientCoreTest.cpp
    LIBS kestro_client_core
    LABELS sdk unit)

add_test(NAME KestroClientExports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:KestroClient-sdk> ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
set_tests_properties(KestroClientExports PROPERTIES LABELS "sdk;unit")
