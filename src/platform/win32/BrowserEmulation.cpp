#include "platform/win32/BrowserEmulation.h"

#include "platform/win32/WideText.h"

namespace platform::win32 {

bool RequestModernBrowserEngine(const std::string& executableFileName)
{
    if (executableFileName.empty() || executableFileName.find_first_of("\\/") != std::string::npos)
        return false;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                          nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD mode = Ie11StandardsMode;
    const bool stored = ::RegSetValueExW(key, Widen(executableFileName).c_str(), 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&mode), sizeof mode) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return stored;
}

} // namespace platform::win32
