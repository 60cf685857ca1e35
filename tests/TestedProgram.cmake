# The tests run their own copy of the program, built for a portal address of
# their own, so that a demo portal started by scripts/run (on the configured
# KALMEO_PORTAL_HOST) or another checkout's test run never answers them.

include(${PROJECT_SOURCE_DIR}/cmake/TestPort.cmake)

if(NOT DEFINED CACHE{KALMEO_TEST_PORTAL_HOST})
    kalmeo_pick_test_port(_kalmeo_test_port)
    set(KALMEO_TEST_PORTAL_HOST "127.0.0.1:${_kalmeo_test_port}" CACHE STRING
        "Portal address of the tests' copy of the program (picked once at configure time)")
endif()
if(KALMEO_TEST_PORTAL_HOST STREQUAL KALMEO_PORTAL_HOST)
    message(FATAL_ERROR "KALMEO_TEST_PORTAL_HOST must differ from KALMEO_PORTAL_HOST")
endif()

# Its per-user folders have a name of their own too: whatever names them
# without following KALMEO_PROGRAM_FOLDER puts its file where no test looks.
set(KALMEO_TEST_PROGRAM_FOLDER "${KALMEO_PROGRAM_FOLDER}-tested")
set(KALMEO_TEST_BUILD_CONFIG_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
kalmeo_write_build_config(${KALMEO_TEST_BUILD_CONFIG_DIR} "${KALMEO_TEST_PORTAL_HOST}" "${KALMEO_TEST_PROGRAM_FOLDER}")

# The program's modules once more, from the same sources, with that header.
get_target_property(_kalmeo_app_sources kalmeo_app SOURCES)
get_target_property(_kalmeo_app_source_dir kalmeo_app SOURCE_DIR)
list(TRANSFORM _kalmeo_app_sources PREPEND ${_kalmeo_app_source_dir}/ REGEX "^[^/]")
add_library(kalmeo_app_tested STATIC ${_kalmeo_app_sources})
target_include_directories(kalmeo_app_tested PUBLIC ${_kalmeo_app_source_dir}/app ${KALMEO_TEST_BUILD_CONFIG_DIR})
target_link_libraries(kalmeo_app_tested PUBLIC kalmeo_toolkit kalmeo_resources)

# Its executable, in the folder the tests know as the binary folder.
set(KALMEO_TESTED_PROGRAM_DIR ${CMAKE_CURRENT_BINARY_DIR}/program)
add_executable(kalmeo-player-tested ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(kalmeo-player-tested PRIVATE kalmeo_app_tested)
set_target_properties(kalmeo-player-tested PROPERTIES
    OUTPUT_NAME kalmeo-player RUNTIME_OUTPUT_DIRECTORY ${KALMEO_TESTED_PROGRAM_DIR})
