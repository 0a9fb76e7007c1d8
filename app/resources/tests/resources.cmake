# The pictures, icons, animation and translations, as the program finds them.
kestro_add_test(ResourcesTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResourcesTest.cpp
    LIBS kestro_resources Qt5::Gui
    MAIN kestro_qt_test_main
    LABELS app X11)
