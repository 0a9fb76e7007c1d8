# Capture pipeline against ffmpeg's x11grab + libx264 on the same 1920x1080 Xvfb screen.
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE rivecast_core kestro_bench_support Xtst Threads::Threads)
if(TARGET Grabwin)
    # Loaded by name at run time, from beside the benchmark.
    add_dependencies(capture_bench Grabwin)
endif()
