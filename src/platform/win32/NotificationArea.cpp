#include "platform/NotificationArea.h"

#include "platform/win32/Handles.h"
#include "platform/win32/NotifyIconRecord.h"
#include "platform/win32/WideText.h"

#include <cstring>
#include <set>
#include <utility>

namespace platform {
namespace win32 {

NOTIFYICONDATAW ShellRecord(const NotifyIconData& data)
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof record;
    record.hWnd = ToHwnd(data.hWnd);
    record.uID = data.uID;
    record.uFlags = data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    record.uCallbackMessage = data.uCallbackMessage;
    record.hIcon = ToHicon(data.hIcon);
    std::wstring tip = Widen(std::string_view(data.szTip, ::strnlen(data.szTip, sizeof data.szTip)));
    // The neutral record holds at most 63 characters; a few of them may take
    // two UTF-16 units each, and the field has room for all of them.
    constexpr std::size_t room = sizeof record.szTip / sizeof record.szTip[0] - 1;
    if (tip.size() > room) {
        tip.resize(room);
        if (!tip.empty() && tip.back() >= 0xD800 && tip.back() <= 0xDBFF)
            tip.pop_back(); // no half of a character
    }
    std::memcpy(record.szTip, tip.c_str(), (tip.size() + 1) * sizeof(wchar_t));
    return record;
}

namespace {

class ShellNotificationArea final : public NotificationArea {
public:
    bool NotifyIcon(NotifyAction action, const NotifyIconData& data) override
    {
        NOTIFYICONDATAW record = ShellRecord(data);
        const bool taken = ::Shell_NotifyIconW(action, &record) != FALSE;
        const std::pair<WindowHandle, std::uint32_t> icon{data.hWnd, data.uID};
        if (taken && action == NotifyAdd)
            shown_.insert(icon);
        else if (taken && action == NotifyDelete)
            shown_.erase(icon);
        return taken;
    }

    bool IconOnScreen(WindowHandle window, std::uint32_t id) override
    {
        NOTIFYICONIDENTIFIER icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = ToHwnd(window);
        icon.uID = id;
        RECT place{};
        const HRESULT result = ::Shell_NotifyIconGetRect(&icon, &place);
        if (result == E_NOTIMPL) // shells that cannot tell: what they took
            return shown_.count({window, id}) != 0;
        return SUCCEEDED(result);
    }

private:
    std::set<std::pair<WindowHandle, std::uint32_t>> shown_;
};

} // namespace
} // namespace win32

NotificationArea& SystemNotificationArea()
{
    static auto* area = new win32::ShellNotificationArea;
    return *area;
}

} // namespace platform
