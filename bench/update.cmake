# Update download and unpacking against curl and unzip, with peak memory and GUI delay.
add_executable(update_bench ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp)
target_link_libraries(update_bench PRIVATE kestro_update_bench QuaZip::QuaZip)
target_compile_definitions(update_bench PRIVATE
    UPDATE_BENCH_SERVER="${CMAKE_SOURCE_DIR}/app/update/tests/update_server.py")
