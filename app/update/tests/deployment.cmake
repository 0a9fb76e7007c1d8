# The test copy of the update library talks to a loopback service and trusts a root made for
# the tests.
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(UPDATE_TEST_PKI ${CMAKE_CURRENT_BINARY_DIR}/tests/pki)
if(NOT EXISTS ${UPDATE_TEST_PKI}/root.pem)
    file(MAKE_DIRECTORY ${UPDATE_TEST_PKI})
    execute_process(COMMAND ${OPENSSL_PROGRAM} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
            -keyout ${UPDATE_TEST_PKI}/root.key -out ${UPDATE_TEST_PKI}/root.pem -days 3650
            -subj "/O=Kestro Test Root/CN=Kestro Test Root"
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
        RESULT_VARIABLE _pki OUTPUT_QUIET ERROR_QUIET)
    if(NOT _pki EQUAL 0)
        message(FATAL_ERROR "could not make the update test root")
    endif()
endif()

set(UPDATE_TEST_PUBLISHER "Kestro Test Publisher")
kestro_update_deployment(${CMAKE_CURRENT_BINARY_DIR}/tests/deployment "http://127.0.0.1:18089/" "${KESTRO_UPDATE_APP_ID}"
    "${UPDATE_TEST_PUBLISHER}" ${UPDATE_TEST_PKI}/root.pem 8388608 4194304 16777216 1000 7 5000)
kestro_update_library(kestro_update_test ${CMAKE_CURRENT_BINARY_DIR}/tests/deployment)
target_link_libraries(kestro_update_test PUBLIC kestro_update_paths)
