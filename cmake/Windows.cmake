# The Windows build (cross-built with cmake/toolchain-mingw64.cmake): what only
# Windows has around the layers src/CMakeLists.txt sets up for both systems:
# the layout tables, the resource scripts, the bench floor and the tests,
# which run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.cmake)

# Wide-character Win32 functions; Windows 7 is the oldest system served.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)

# The layers and the program, from the same source lists as on Linux.
add_subdirectory(src)

# Stored layouts as tables for the Win32 toolkit, from the same forms/*.ui
# files the GTK toolkit loads: `target` is a library with the tables of the
# layouts given. A program links the tables of its own windows.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(kalmeo_layout_tables target)
    set(_tables ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    add_custom_command(
        OUTPUT ${_tables}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/ui-to-table/ui_to_table.py ${_tables} ${ARGN}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/ui-to-table/ui_to_table.py ${ARGN}
        COMMENT "Turning the window layouts of ${target} into tables")
    add_library(${target} STATIC ${_tables})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
file(GLOB KALMEO_LAYOUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/forms/*.ui)
kalmeo_layout_tables(kalmeo_layouts ${KALMEO_LAYOUTS})
target_link_libraries(kalmeo_app PUBLIC kalmeo_layouts)

# The program's icon, version and manifest, linked into each program that
# stands for it.
enable_language(RC)
find_program(KALMEO_CONVERT convert REQUIRED)
set(KALMEO_ICON ${CMAKE_BINARY_DIR}/resources/kalmeo-player.ico)
add_custom_command(
    OUTPUT ${KALMEO_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
    COMMAND ${KALMEO_CONVERT} ${PROJECT_SOURCE_DIR}/forms/icon.png -define icon:auto-resize=48,32,16 ${KALMEO_ICON}
    DEPENDS ${PROJECT_SOURCE_DIR}/forms/icon.png
    COMMENT "Making the application icon")
add_library(kalmeo_resources OBJECT ${PROJECT_SOURCE_DIR}/packaging/windows/kalmeo-player.rc)
target_include_directories(kalmeo_resources PRIVATE ${CMAKE_BINARY_DIR}/resources ${PROJECT_SOURCE_DIR}/packaging/windows)
set_source_files_properties(${PROJECT_SOURCE_DIR}/packaging/windows/kalmeo-player.rc PROPERTIES
    OBJECT_DEPENDS "${KALMEO_ICON};${PROJECT_SOURCE_DIR}/packaging/windows/kalmeo-player.exe.manifest")

# The pictures the windows show, linked in under their file names with every
# character but letters and digits as "_" (pozadi.jpg as POZADI_JPG).
set(KALMEO_PICTURES_RC ${CMAKE_BINARY_DIR}/resources/kalmeo-pictures.rc)
set(_pictures_rc "// Generated from forms/: the pictures the windows show.\n")
foreach(_picture pozadi.jpg flag-cz.jpg flag-uk.jpg flag-sk.jpg)
    string(TOUPPER "${_picture}" _name)
    string(REGEX REPLACE "[^A-Z0-9]" "_" _name "${_name}")
    string(APPEND _pictures_rc "${_name} RCDATA \"${PROJECT_SOURCE_DIR}/forms/${_picture}\"\n")
endforeach()
file(GENERATE OUTPUT ${KALMEO_PICTURES_RC} CONTENT "${_pictures_rc}")
add_library(kalmeo_pictures OBJECT ${KALMEO_PICTURES_RC})

# The program, with its icon, version, manifest and pictures.
add_executable(kalmeo-player WIN32 src/app/main.cpp $<TARGET_OBJECTS:kalmeo_resources> $<TARGET_OBJECTS:kalmeo_pictures>)
target_link_libraries(kalmeo-player PRIVATE kalmeo_app)
set_target_properties(kalmeo-player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The floor of bench/startup-windows.
add_executable(kalmeo-bare-window WIN32 bench/bare_window_win32.cpp)
target_include_directories(kalmeo-bare-window PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(kalmeo-bare-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

if(KALMEO_BUILD_TESTS)
    # Test programs run under Wine in the tests' own prefix, which
    # scripts/test-windows makes.
    set(KALMEO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    set(KALMEO_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    enable_testing()
    add_subdirectory(tests/windows)
    add_subdirectory(tests/toolkit)
endif()
