# OpenH264 encode time per frame for still, scrolling-text and moving content.
if(TARGET rivecast_core)
    add_executable(encoder_bench ${CMAKE_CURRENT_LIST_DIR}/encoder_bench.cpp)
    target_link_libraries(encoder_bench PRIVATE rivecast_core)
endif()
