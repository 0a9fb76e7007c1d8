# The main program's mirror-back window over the real engine against an emulated receiver.
if(TARGET kestro_app_ui AND TARGET kestro_receiver_emulator)
    add_executable(mirrorback_window_bench ${CMAKE_CURRENT_LIST_DIR}/mirrorback_window_bench.cpp)
    target_link_libraries(mirrorback_window_bench PRIVATE kestro_app_ui kestro_app_core kestro_app_deployment_test
        kestro_resources kestro_receiver_emulator KestroClient-sdk)
endif()
