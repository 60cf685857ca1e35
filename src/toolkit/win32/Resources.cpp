#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Native.h"

#include "toolkit/Exception.h"
#include "toolkit/Icon.h"

#include "platform/win32/Handles.h"
#include "platform/win32/WideText.h"

namespace toolkit {
namespace win32 {

std::vector<std::uint8_t> ResourceBytes(const std::string& name)
{
    // Linked in under their file names with every character but letters
    // and digits as "_".
    std::wstring key;
    for (const char c : name)
        key += (c >= 'a' && c <= 'z') ? static_cast<wchar_t>(c - 'a' + 'A')
               : ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? static_cast<wchar_t>(c)
                                                                    : L'_';
    const HMODULE program = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(program, key.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? ::LoadResource(program, found) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr)
        throw Exception("Resource " + name + " not found");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + ::SizeofResource(program, found));
}

HICON ProgramIcon(int size)
{
    // Sizes the system asks for are already at its DPI.
    return ProgramIconForDpi(size, LayoutDpi);
}

} // namespace win32

TIcon TIcon::FromResource(const std::string&)
{
    // The program's one icon, at the notification area's size.
    HICON icon = win32::ProgramIcon(::GetSystemMetrics(SM_CXSMICON));
    if (icon == nullptr)
        return TIcon();
    return TIcon(platform::win32::FromHicon(icon), [](platform::IconObject*) {});
}

} // namespace toolkit
