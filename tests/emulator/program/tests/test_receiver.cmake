kestro_add_test(TestReceiverTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestReceiverTest.cpp
    LIBS kestro_test_receiver_core LABELS emulator)
