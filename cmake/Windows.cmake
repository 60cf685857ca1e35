# The Windows build (cross-built with cmake/toolchain-mingw64.cmake). It holds
# what builds without the GTK toolkit: the Win32 platform layer, the
# OS-neutral program code above it, and their tests, which run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.cmake)

# Wide-character Win32 functions; Windows 7 is the oldest system served.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)

# Until src/CMakeLists.txt chooses the Win32 sources itself (the toolkit's
# Win32 backend is still to come), the layers that build are set up here.
add_library(kalmeo_platform STATIC src/platform/Callbacks.cpp src/platform/ProgramIdentity.cpp src/platform/Shell.cpp)
target_include_directories(kalmeo_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
include(${PROJECT_SOURCE_DIR}/src/platform/win32/Sources.cmake)

# Program and toolkit code that needs no window toolkit.
add_library(kalmeo_neutral STATIC
    src/app/SettingsStore.cpp
    src/toolkit/Exception.cpp
    src/toolkit/IniFile.cpp
    src/toolkit/RawFile.cpp)
target_include_directories(kalmeo_neutral PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/app
                                                 ${KALMEO_BUILD_CONFIG_DIR})
target_link_libraries(kalmeo_neutral PUBLIC kalmeo_platform)

# The stored layouts as tables for the Win32 toolkit, from the same forms/*.ui
# the GTK toolkit loads.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB KALMEO_LAYOUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/forms/*.ui)
set(KALMEO_LAYOUT_TABLES ${KALMEO_BUILD_CONFIG_DIR}/LayoutTables.cpp)
add_custom_command(
    OUTPUT ${KALMEO_LAYOUT_TABLES}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/ui-to-table/ui_to_table.py ${KALMEO_LAYOUT_TABLES} ${KALMEO_LAYOUTS}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/ui-to-table/ui_to_table.py ${KALMEO_LAYOUTS}
    COMMENT "Turning the window layouts into tables")
add_library(kalmeo_layouts STATIC ${KALMEO_LAYOUT_TABLES})
target_include_directories(kalmeo_layouts PUBLIC ${PROJECT_SOURCE_DIR}/src)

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

# The toolkit: its OS-neutral parts and the Win32 backend.
add_library(kalmeo_toolkit_win32 STATIC
    src/toolkit/Application.cpp
    src/toolkit/Characters.cpp
    src/toolkit/Component.cpp
    src/toolkit/Guard.cpp
    src/toolkit/Menus.cpp
    src/toolkit/MessageWindow.cpp
    src/toolkit/win32/Application.cpp
    src/toolkit/win32/Characters.cpp
    src/toolkit/win32/Controls.cpp
    src/toolkit/win32/Form.cpp
    src/toolkit/win32/Menus.cpp
    src/toolkit/win32/PopupMenu.cpp
    src/toolkit/win32/RadioButton.cpp
    src/toolkit/win32/Resources.cpp
    src/toolkit/win32/WebBrowser.cpp
    src/toolkit/win32/WicJpeg.cpp)
target_link_libraries(kalmeo_toolkit_win32 PUBLIC kalmeo_neutral kalmeo_layouts
                                           PRIVATE comctl32 ole32 oleaut32 uuid windowscodecs gdi32 user32)

# The program, from the same modules as on Linux.
add_library(kalmeo_app STATIC
    src/app/CommandLine.cpp
    src/app/Language.cpp
    src/app/Project1.cpp
    src/app/TrayIkonka.cpp
    src/app/Unit1.cpp
    src/app/Unit2.cpp
    src/app/Unit3.cpp
    src/app/Unit4.cpp
    src/app/Unit5.cpp
    src/app/UpdateTemporaryFolder.cpp
    src/app/WindowsResources.cpp)
target_link_libraries(kalmeo_app PUBLIC kalmeo_toolkit_win32)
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
endif()
