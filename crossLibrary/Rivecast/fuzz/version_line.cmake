# The system probe's version line parser.
kestro_add_fuzz(VersionLineFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionLineFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/mirror/SystemProbe.cpp
    LIBS kestro_platform_version
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/version_line)
if(TARGET VersionLineFuzz)
    target_include_directories(VersionLineFuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
