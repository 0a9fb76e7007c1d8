# The settings files' texts. The parser's source is compiled into the target: the program
# core's library, which holds it too, needs the whole widget stack.
kestro_add_fuzz(SettingsTextFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTextFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/../SettingsText.cpp
    LIBS Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/settings_text)
if(TARGET SettingsTextFuzz)
    target_include_directories(SettingsTextFuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
