# The system probe's version line parser.
kestro_add_fuzz(VersionLineFuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionLineFuzz.cpp
    LIBS kestro_platform_version
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/version_line)
