# The settings files' texts. The parser's source is compiled into the target, so that libFuzzer
# builds see its coverage.
kestro_add_fuzz(SettingsTextFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTextFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/../SettingsText.cpp
    LIBS Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/settings_text)
if(TARGET SettingsTextFuzz)
    target_include_directories(SettingsTextFuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
