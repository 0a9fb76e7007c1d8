# The main program's receiver list over the real engine against emulated receivers.
if(TARGET kestro_app_core AND TARGET kestro_receiver_emulator)
    add_executable(receiver_list_bench ${CMAKE_CURRENT_LIST_DIR}/receiver_list_bench.cpp)
    target_link_libraries(receiver_list_bench PRIVATE kestro_app_core kestro_app_deployment_test
        kestro_receiver_emulator KestroClient-sdk)
endif()
