// The program's resources as Windows reads them: the icon its windows and the
// tray show, the version the About dialog names, the manifest.
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring VersionString(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return L"(no version)";
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(path, 0, size, data.data()))
        return L"(unreadable)";
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040504E2\\") + name;
    if (!::VerQueryValueW(data.data(), query.c_str(), &value, &length) || length == 0)
        return L"(missing)";
    return static_cast<const wchar_t*>(value);
}

TEST(ProgramResources, TheVersionIsTheOneTheAboutDialogNames)
{
    EXPECT_EQ(VersionString(L"ProductVersion"), L"2.0.0.1");
    EXPECT_EQ(VersionString(L"ProductName"), L"Kalmeo Player");
    EXPECT_EQ(VersionString(L"OriginalFilename"), L"kalmeo-player.exe");
}

TEST(ProgramResources, TheIconHas48PixelsAnd32BitsPerPixel)
{
    const HICON icon =
        static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(::GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, 48);
    EXPECT_EQ(colour.bmHeight, 48);
    EXPECT_EQ(colour.bmBitsPixel, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

TEST(ProgramResources, TheManifestAsksForNoElevationAndNoUtf8CodePage)
{
    const HMODULE program = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* text = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
    const std::string manifest(text, ::SizeofResource(program, found));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
    // The program's code page is the system's: Central European here.
    EXPECT_EQ(::GetACP(), 1250u);
}

} // namespace
