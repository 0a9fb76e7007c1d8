# The system probe's version line parser.
kestro_add_fuzz(rivecast_version_line_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionLineFuzz.cpp 
    LIBS kestro_platform
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/version_line)
if(TARGET rivecast_version_line_fuzz)
    target_include_directories(rivecast_version_line_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
