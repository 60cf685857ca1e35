// The program's resources as Windows reads them: the icon its windows and the
// tray show, the version the About dialog names, the manifest.
#include "kalmeo-player-version.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32.h"
#include "toolkit/win32/LayoutTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the version block of the running executable itself, since a null module means the
// process's own file. An empty vector stands for failure, be it a missing block or an unreadable
// one.
std::vector<BYTE> VersionData()
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    std::vector<BYTE> data(size);
    if (size == 0 || !::GetFileVersionInfoW(path, 0, size, data.data()))
        data.clear();
    return data;
}

// Each call loads the block afresh. A failure comes back as a text in parentheses, so a failed
// comparison shows whether the whole version or just this field was absent.
std::wstring VersionString(const wchar_t* name)
{
    std::vector<BYTE> data = VersionData();
    if (data.empty())
        return L"(no version)";
    void* value = nullptr;
    UINT length = 0;
    // The query names one string table: strings filed under another language or code page come
    // back as "(missing)".
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040504E2\\") + name;
    if (!::VerQueryValueW(data.data(), query.c_str(), &value, &length) || length == 0)
        return L"(missing)";
    // VerQueryValueW gives a pointer into `data`, so the text is copied out before `data` goes.
    return static_cast<const wchar_t*>(value);
}

// The version Windows shows (file properties, the installer, Settings >
// Apps) is the one the About dialog names in parentheses, in every field.
TEST(ProgramResources, TheVersionIsTheOneTheAboutDialogNames)
{
    using namespace toolkit::win32::layout;
    const std::string about = FindControl(*FindForm("Form2"), "Label5")->text;
    const std::size_t open = about.find('(');
    ASSERT_NE(open, std::string::npos) << about;
    const std::wstring named = platform::win32::Widen(about.substr(open + 1, about.find(')') - open - 1));
    EXPECT_EQ(named, L"2.0.0.1");
    EXPECT_EQ(VersionString(L"ProductVersion"), named);
    EXPECT_EQ(VersionString(L"FileVersion"), named);
    std::vector<BYTE> data = VersionData();
    ASSERT_FALSE(data.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // `fixed` points into `data`, which has to outlive the comparisons below.
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const auto numbers = [](DWORD high, DWORD low) {
        return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
               std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
    };
    EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), named);
    EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), named);
}

TEST(ProgramResources, TheVersionNamesTheProgramItsMakerAndTheCopyright)
{
    EXPECT_EQ(VersionString(L"ProductName"), L"Kalmeo Player");
    EXPECT_EQ(VersionString(L"OriginalFilename"), L"kalmeo-player.exe");
    EXPECT_EQ(VersionString(L"FileDescription"), platform::win32::Widen(KALMEO_DESCRIPTION));
    EXPECT_EQ(VersionString(L"CompanyName"), platform::win32::Widen(KALMEO_COMPANY));
    // Read as UTF-8, whatever the resource's code page: the sign stays one letter.
    EXPECT_EQ(VersionString(L"LegalCopyright"), platform::win32::Widen(KALMEO_COPYRIGHT));
    EXPECT_EQ(VersionString(L"LegalCopyright").substr(0, 2), L"\u00A9 ");
}

#pragma pack(push, 2)
// Packing to 2 keeps the entry at the 14 bytes it has in the resource. Default alignment would pad
// it to 16, and each entry after the first would be read from the wrong place.
struct IconDirectoryEntry {
    BYTE width; // 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitsPerPixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The shell picks the image nearest each scale's size: 16 to 48 for lists,
// the taskbar and the title bar at 100 to 250 %, 64 and 256 for Explorer.
TEST(ProgramResources, TheIconHasAnImageForEveryScale)
{
    const HMODULE program = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(program, L"MAINICON", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(found, nullptr);
    const auto* directory = static_cast<const BYTE*>(::LockResource(::LoadResource(program, found)));
    // The directory starts with three WORDs. The third, at offset 4, is the number of images, and
    // the entries follow at offset 6.
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        IconDirectoryEntry entry;
        // Copied, not cast: the first entry's `bytes` lies at offset 6 + 8 = 14, which is no
        // multiple of 4.
        std::memcpy(&entry, directory + 6 + i * sizeof entry, sizeof entry);
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
        EXPECT_EQ(entry.bitsPerPixel, 32) << sizes.back();
    }
    // Nothing is sorted, so this fixes the order of the images in the directory as well as their
    // sizes.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST(ProgramResources, TheIconHas48PixelsAnd32BitsPerPixel)
{
    // LoadImageW scales another image when none has the size asked for, so this shows what a
    // window gets; the directory test shows that a 48 pixel image exists.
    const HICON icon =
        static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo makes copies of both bitmaps, which the caller must delete besides the icon.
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
    // A resource has no terminating zero, so its length comes from SizeofResource.
    const std::string manifest(text, ::SizeofResource(program, found));
    // A plain text search: the attribute has to be written with double quotes and no blanks around
    // the equals sign.
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    // With such an entry GetACP could report the manifest's code page, not the system's.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
    // The program's code page is the system's: Central European here.
    EXPECT_EQ(::GetACP(), 1250u);
}

} // namespace
