# The update service's reply (tests/deployment.cmake makes the library copy it runs on).
kestro_add_fuzz(UpdateReplyFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateReplyFuzz.cpp
    LIBS kestro_update_test)
