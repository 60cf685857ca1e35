#include "platform/NotificationArea.h"

#include "platform/win32/Handles.h"
#include "platform/win32/NotifyIconRecord.h"
#include "platform/win32/WideText.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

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

// Icons the program has shown, with what they show, so that a new shell (after
// Explorer has restarted it broadcasts "TaskbarCreated") gets them again.
//
// A new icon reaches the shell from the message loop, after the windows made
// meanwhile have painted: the shell's answer takes a round trip to Explorer,
// which at the program's start is often still starting, and the main window
// need not wait for it. A question about an icon, or any other request,
// first hands the waiting ones over.
class ShellNotificationArea final : public NotificationArea {
public:
    bool NotifyIcon(NotifyAction action, const NotifyIconData& data) override
    {
        ListenForNewShells();
        const Key key{data.hWnd, data.uID};
        auto found = icons_.find(key);
        if (action == NotifyAdd && found == icons_.end() && listener_ != 0 &&
            ::SetTimer(ToHwnd(listener_), HandOverTimer, USER_TIMER_MINIMUM, nullptr) != 0) {
            icons_.emplace(key, Icon{data, false, true});
            return true;
        }
        HandOverPending(); // changes no entry of the table, only their fields
        NOTIFYICONDATAW record = ShellRecord(data);
        const bool taken = ::Shell_NotifyIconW(action, &record) != FALSE;
        switch (action) {
        case NotifyAdd:
            // Kept also when the shell is not there yet: a shell that comes
            // later shows it.
            if (found == icons_.end())
                icons_.emplace(key, Icon{data, taken, false});
            else if (taken)
                found->second = Icon{data, true, false};
            break;
        case NotifyModify:
            if (found != icons_.end())
                TakeNamedFields(found->second.data, data);
            break;
        case NotifyDelete:
            if (found != icons_.end())
                icons_.erase(found);
            break;
        }
        return taken;
    }

    bool IconOnScreen(WindowHandle window, std::uint32_t id) override
    {
        HandOverPending();
        NOTIFYICONIDENTIFIER icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = ToHwnd(window);
        icon.uID = id;
        RECT place{};
        const HRESULT result = ::Shell_NotifyIconGetRect(&icon, &place);
        if (result == E_NOTIMPL) { // shells that cannot tell: what they took
            auto found = icons_.find({window, id});
            return found != icons_.end() && found->second.taken;
        }
        return SUCCEEDED(result);
    }

    void SetTrayChangeHandler(TrayChangeHandler handler) override { report_ = std::move(handler); }

private:
    using Key = std::pair<WindowHandle, std::uint32_t>;
    struct Icon {
        NotifyIconData data;
        bool taken;
        bool pending; // not yet handed to the shell
    };
    static constexpr UINT_PTR HandOverTimer = 1;

    // Broadcasts reach top-level windows only: one of our own hears them.
    void ListenForNewShells()
    {
        if (listener_ != 0)
            return;
        WindowManager& windows = SystemWindowManager();
        taskbarCreated_ = windows.RegisterMessage("TaskbarCreated");
        listener_ = windows.AllocateWindow([this](WindowMessage message, WParam wParam, LParam lParam) {
            if (taskbarCreated_ != 0 && message == taskbarCreated_) {
                ShowAllAgain();
                return MessageResult{0};
            }
            if (message == WM_TIMER && wParam == HandOverTimer) {
                HandOverPending();
                return MessageResult{0};
            }
            return SystemWindowManager().DefaultHandling(listener_, message, wParam, lParam);
        });
        // A program running with more rights than Explorer gets the
        // broadcast only when it lets it through.
        if (listener_ != 0 && taskbarCreated_ != 0)
            ::ChangeWindowMessageFilterEx(ToHwnd(listener_), taskbarCreated_, MSGFLT_ALLOW, nullptr);
    }

    // Everything the icon shows, for a shell that has not got it yet.
    static NOTIFYICONDATAW WholeRecord(const Icon& icon)
    {
        NotifyIconData all = icon.data;
        all.uFlags = NotifyMessageField | NotifyIconField | NotifyTipField;
        return ShellRecord(all);
    }

    // The adds waiting for the loop, made now, with what the icons show by
    // then. An icon the shell refuses stays known: a shell that comes later
    // shows it, as with any add.
    void HandOverPending()
    {
        if (listener_ != 0)
            ::KillTimer(ToHwnd(listener_), HandOverTimer);
        for (auto& [key, icon] : icons_) {
            if (!icon.pending)
                continue;
            icon.pending = false;
            NOTIFYICONDATAW record = WholeRecord(icon);
            icon.taken = ::Shell_NotifyIconW(NIM_ADD, &record) != FALSE;
        }
    }

    void ShowAllAgain()
    {
        if (listener_ != 0)
            ::KillTimer(ToHwnd(listener_), HandOverTimer);
        std::vector<std::pair<Key, bool>> results;
        for (auto& [key, icon] : icons_) {
            NOTIFYICONDATAW record = WholeRecord(icon);
            // A shell that kept the icon refuses to add it again.
            icon.taken = ::Shell_NotifyIconW(NIM_ADD, &record) != FALSE ||
                         ::Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
            icon.pending = false;
            results.emplace_back(key, icon.taken);
        }
        // Told after the table is done with: a report may change it.
        for (const auto& [key, shown] : results)
            if (report_)
                report_(key.first, key.second, shown);
    }

    std::map<Key, Icon> icons_;
    TrayChangeHandler report_;
    WindowMessage taskbarCreated_ = 0;
    WindowHandle listener_ = 0;
};

} // namespace
} // namespace win32

NotificationArea& SystemNotificationArea()
{
    static auto* area = new win32::ShellNotificationArea;
    return *area;
}

} // namespace platform
