# The Win32 sources of the platform layer, added to the kalmeo_platform
# target wherever that is defined: include(platform/win32/Sources.cmake)
# inside if(WIN32).
target_sources(kalmeo_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BrowserEmulation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageWindows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotificationArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WideText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinInetHttp.cpp)
# Registry, shell, windows, WinInet.
target_link_libraries(kalmeo_platform PRIVATE advapi32 shell32 user32 wininet)
