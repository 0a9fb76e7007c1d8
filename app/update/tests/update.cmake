# The update window, its logic and the whole update road, each with a QApplication of its own
# on the sandbox's Xvfb (tests/deployment.cmake makes the test copy of the library).
add_executable(cms_add_crl ${CMAKE_CURRENT_LIST_DIR}/cms_add_crl.c)
target_link_libraries(cms_add_crl PRIVATE OpenSSL::Crypto)

find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
add_library(kestro_update_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/UpdateTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/UpdateTestSupport.h)
target_link_libraries(kestro_update_testsupport PUBLIC kestro_update_test kestro_test_support GTest::gtest
    Qt5::Test QuaZip::QuaZip)
target_include_directories(kestro_update_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(kestro_update_testsupport PUBLIC
    UPDATE_TEST_SERVER="${CMAKE_CURRENT_LIST_DIR}/update_server.py"
    UPDATE_TEST_SIGNER="${CMAKE_CURRENT_LIST_DIR}/make_signatures.sh"
    UPDATE_TEST_ROOT_KEY="${UPDATE_TEST_PKI}/root.key"
    UPDATE_TEST_ROOT_PEM="${UPDATE_TEST_PKI}/root.pem"
    UPDATE_TEST_ADD_CRL="$<TARGET_FILE:cms_add_crl>"
    UPDATE_TEST_PUBLISHER="${UPDATE_TEST_PUBLISHER}")
add_dependencies(kestro_update_testsupport cms_add_crl)

foreach(name UpdateLogicTest UpdateWindowTest UpdateRoadTest)
    kestro_add_test(${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        MAIN kestro_update_testsupport
        LABELS update X11)
endforeach()
# The update forms under an emulated compositing manager.
if(TARGET UpdateWindowTest)
    target_link_libraries(UpdateWindowTest PRIVATE kestro_program_harness)
endif()
