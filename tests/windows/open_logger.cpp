// Registered in the test prefix as the program that opens http, https and
// mailto addresses. It appends one line per start to the file that
// KALMEO_OPEN_LOG names: its arguments, in UTF-8, separated by tabs.
#include "platform/win32/Win32.h"

#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t logPath[MAX_PATH * 4];
    const DWORD length = ::GetEnvironmentVariableW(L"KALMEO_OPEN_LOG", logPath, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return 0;
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += L'\t';
        line += argv[i];
    }
    line += L'\n';
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), size, nullptr, nullptr);
    const HANDLE log = ::CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return 1;
    // Several stand-ins may log at once, and Wine's appending is not atomic
    // between processes: each waits for the file to itself, then writes at
    // its end.
    OVERLAPPED whole{};
    if (!::LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(log);
        return 1;
    }
    DWORD written = 0;
    const bool logged = ::SetFilePointerEx(log, LARGE_INTEGER{}, nullptr, FILE_END) &&
                        ::WriteFile(log, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::UnlockFileEx(log, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(log);
    return logged ? 0 : 1;
}
