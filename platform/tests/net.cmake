# Whole-buffer transfers over socket pairs.
kestro_add_test(WholeBufferTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WholeBufferTest.cpp
    LIBS kestro_platform_net
    LABELS platform net unit)
