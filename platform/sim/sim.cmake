# The simulated virtual display driver, for tests.
add_library(kestro_display_sim STATIC ${CMAKE_CURRENT_LIST_DIR}/SimulatedDisplayDriver.cpp)
target_link_libraries(kestro_display_sim PUBLIC kestro_platform)
