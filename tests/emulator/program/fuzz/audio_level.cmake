kestro_add_fuzz(AudioLevelMeterFuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioLevelMeterFuzz.cpp
    LIBS kestro_test_receiver_core)
