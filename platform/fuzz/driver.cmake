# The display driver's record of a screen it grew, read back from a file.
kestro_add_fuzz(ScreenChangeRecordFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScreenChangeRecordFuzz.cpp
    LIBS kestro_platform_driver
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ScreenChangeRecordFuzz)
