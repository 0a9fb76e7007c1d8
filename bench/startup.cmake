# The main program's start to window mapped, and its idle cost, with emulated receivers.
if(TARGET kestro_test_copy AND TARGET kestro_receiver_emulator)
    add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
    target_link_libraries(startup_bench PRIVATE kestro_receiver_emulator kestro_test_support X11)
    add_dependencies(startup_bench kestro_test_copy)
endif()
