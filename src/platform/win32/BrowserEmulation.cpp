/*
 * Registers the program with the embedded browser control by writing DWORD values, named after the
 * executable, under per-feature keys of the current user's registry. The public function validates
 * and widens the name, then stores the scaling value and the engine mode in turn. Only the engine
 * mode's outcome reaches the caller; a failure to store the scaling is ignored.
 */
#include "platform/win32/BrowserEmulation.h"

#include "platform/win32/WideText.h"

namespace platform::win32 {
namespace {

constexpr const wchar_t* FeatureControl = L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\";

bool SetFeature(const wchar_t* feature, const std::wstring& program, DWORD value)
{
    HKEY key = nullptr;
    // Opens the feature's key, or creates it where it does not exist yet.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(FeatureControl) + feature).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool stored = ::RegSetValueExW(key, program.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                         sizeof value) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return stored;
}

} // namespace

bool RequestModernBrowserEngine(const std::string& executableFileName)
{
    // The value's name has to be a bare file name such as app.exe, so an empty name or a path is
    // refused before the registry is touched.
    if (executableFileName.empty() || executableFileName.find_first_of("\\/") != std::string::npos)
        return false;
    const std::wstring program = Widen(executableFileName);
    // Pages at the display's scale, like the windows around them (the
    // control draws them at 96 DPI otherwise).
    SetFeature(L"FEATURE_96DPI_PIXEL", program, 1);
    return SetFeature(L"FEATURE_BROWSER_EMULATION", program, Ie11StandardsMode);
}

} // namespace platform::win32
