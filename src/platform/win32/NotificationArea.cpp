#include "platform/NotificationArea.h"

#include "platform/win32/Handles.h"
#include "platform/win32/NotifyIconRecord.h"
#include "platform/win32/WideText.h"

#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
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

// An add on its way to the shell. Wine's tray makes its window and tooltip
// for the first icon meanwhile, which took a fifth of the program's start.
struct PendingAdd {
    HANDLE answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    NOTIFYICONDATAW record{};
    bool ownIcon = false;
    bool taken = false; // written before `answered` is set

    PendingAdd() = default;
    PendingAdd(const PendingAdd&) = delete;
    PendingAdd& operator=(const PendingAdd&) = delete;
    ~PendingAdd()
    {
        if (answered != nullptr)
            ::CloseHandle(answered);
        if (ownIcon)
            ::DestroyIcon(record.hIcon);
    }
};

// Waits for the shell's answer; messages other windows send this thread are
// handled meanwhile, so that a shell that calls back cannot hang it.
void AwaitAnswer(const PendingAdd& pending)
{
    while (true) {
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &pending.answered, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    ::WaitForSingleObject(pending.answered, INFINITE);
}

// Icons the program has shown, with what they show, so that a new shell (after
// Explorer has restarted it broadcasts "TaskbarCreated") gets them again.
class ShellNotificationArea final : public NotificationArea {
public:
    bool NotifyIcon(NotifyAction action, const NotifyIconData& data) override
    {
        ListenForNewShells();
        Settle();
        NOTIFYICONDATAW record = ShellRecord(data);
        const Key key{data.hWnd, data.uID};
        auto found = icons_.find(key);
        // A new icon is the area's at once, as when no shell is there yet; the
        // caller goes on while the shell takes it, and the next call hears
        // its answer.
        if (action == NotifyAdd && found == icons_.end() && SendAhead(record)) {
            icons_.emplace(key, Icon{data, false});
            pendingKey_ = key;
            return true;
        }
        const bool taken = ::Shell_NotifyIconW(action, &record) != FALSE;
        switch (action) {
        case NotifyAdd:
            // Kept also when the shell is not there yet: a shell that comes
            // later shows it.
            if (found == icons_.end())
                icons_.emplace(key, Icon{data, taken});
            else if (taken)
                found->second = Icon{data, true};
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
        Settle();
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
    };

    // Hands the add to a thread of its own, with a copy of the icon, which
    // the caller may destroy meanwhile; false when it cannot.
    bool SendAhead(const NOTIFYICONDATAW& record)
    {
        auto pending = std::make_shared<PendingAdd>();
        if (pending->answered == nullptr)
            return false;
        pending->record = record;
        if (record.hIcon != nullptr) {
            if (HICON copy = ::CopyIcon(record.hIcon)) {
                pending->record.hIcon = copy;
                pending->ownIcon = true;
            }
        }
        try {
            std::thread([pending] {
                pending->taken = ::Shell_NotifyIconW(NIM_ADD, &pending->record) != FALSE;
                ::SetEvent(pending->answered);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        pending_ = std::move(pending);
        return true;
    }

    // Takes the answer to an add still on its way.
    void Settle()
    {
        if (pending_ == nullptr)
            return;
        const std::shared_ptr<PendingAdd> pending = std::move(pending_);
        AwaitAnswer(*pending);
        if (auto found = icons_.find(pendingKey_); found != icons_.end())
            found->second.taken = pending->taken;
    }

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
            return SystemWindowManager().DefaultHandling(listener_, message, wParam, lParam);
        });
        // A program running with more rights than Explorer gets the
        // broadcast only when it lets it through.
        if (listener_ != 0 && taskbarCreated_ != 0)
            ::ChangeWindowMessageFilterEx(ToHwnd(listener_), taskbarCreated_, MSGFLT_ALLOW, nullptr);
    }

    void ShowAllAgain()
    {
        Settle();
        std::vector<std::pair<Key, bool>> results;
        for (auto& [key, icon] : icons_) {
            NotifyIconData all = icon.data;
            all.uFlags = NotifyMessageField | NotifyIconField | NotifyTipField;
            NOTIFYICONDATAW record = ShellRecord(all);
            // A shell that kept the icon refuses to add it again.
            icon.taken = ::Shell_NotifyIconW(NIM_ADD, &record) != FALSE ||
                         ::Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
            results.emplace_back(key, icon.taken);
        }
        // Told after the table is done with: a report may change it.
        for (const auto& [key, shown] : results)
            if (report_)
                report_(key.first, key.second, shown);
    }

    std::map<Key, Icon> icons_;
    std::shared_ptr<PendingAdd> pending_;
    Key pendingKey_{};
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
