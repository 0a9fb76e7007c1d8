# The dialogs' translation files, compiled for the test (the program embeds them with its resources).
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)
set(_qm_dir ${CMAKE_CURRENT_BINARY_DIR}/qm)
file(MAKE_DIRECTORY ${_qm_dir})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/translations/tr_en.ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/tr_twn.ts
    PROPERTIES OUTPUT_LOCATION ${_qm_dir})
qt5_add_translation(_ui_qm ${CMAKE_CURRENT_SOURCE_DIR}/translations/tr_en.ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/tr_twn.ts)
add_custom_target(kestro_app_ui_test_qm DEPENDS ${_ui_qm})
kestro_add_test(TranslationTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranslationTest.cpp
    LIBS kestro_app_ui kestro_app_core kestro_app_deployment_test kestro_resources KestroClient-sdk Qt5::Test
    MAIN kestro_qt_test_main LABELS app X11)
if(TARGET TranslationTest)
    add_dependencies(TranslationTest kestro_app_ui_test_qm)
    target_compile_definitions(TranslationTest PRIVATE KESTRO_UI_QM_DIR="${_qm_dir}")
endif()
