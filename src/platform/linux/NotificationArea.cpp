// The notification area: each icon goes to a StatusNotifierItem host when one
// is on the session bus (KDE Plasma, GNOME's AppIndicator extension, most
// Wayland panels), otherwise to an XEmbed system tray. Where a host speaks
// both (Xfce's status tray, MATE, LXQt), the StatusNotifierItem wins: with
// its menu exported over the bus, the host's own menu and left click both
// work, on Wayland as well, while XEmbed gives X11 only.
#include "platform/NotificationArea.h"

#include "platform/Callbacks.h"
#include "platform/linux/MessageWindows.h"
#include "platform/linux/TrayIcon.h"

#include <glib.h>

#include <map>
#include <utility>

namespace platform {
namespace desktop {
namespace {

struct LaterReport {
    WindowHandle window;
    WindowMessage message;
    std::uint32_t id;
    LParam mouse;
    Point pointer;
};

gboolean DeliverLaterReport(gpointer data)
{
    const auto* report = static_cast<const LaterReport*>(data);
    ReportedPointer reported(report->pointer);
    SystemWindowManager().Send(report->window, report->message, report->id, report->mouse);
    return G_SOURCE_REMOVE;
}

void FreeLaterReport(gpointer data)
{
    delete static_cast<LaterReport*>(data);
}

TrayChangeHandler& TrayChanges()
{
    static auto* handler = new TrayChangeHandler;
    return *handler;
}

} // namespace

TrayIcon::TrayIcon(const NotifyIconData& data) : window_(data.hWnd), id_(data.uID)
{
    if (data.uFlags & NotifyMessageField)
        callbackMessage_ = data.uCallbackMessage;
}

void TrayIcon::Update(const NotifyIconData& data)
{
    if (data.uFlags & NotifyMessageField)
        callbackMessage_ = data.uCallbackMessage;
    ShowChanges(data);
}

void TrayIcon::ReportMouse(LParam mouse, Point pointer) const
{
    if (callbackMessage_ == 0)
        return;
    ReportedPointer reported(pointer);
    SystemWindowManager().Send(window_, callbackMessage_, id_, mouse);
}

void TrayIcon::ReportMouseLater(LParam mouse, Point pointer) const
{
    if (callbackMessage_ == 0)
        return;
    g_idle_add_full(G_PRIORITY_DEFAULT, GuardedCallback<&DeliverLaterReport>,
                    new LaterReport{window_, callbackMessage_, id_, mouse, pointer}, GuardedCallback<&FreeLaterReport>);
}

void TrayIcon::ReportOnScreen(bool onScreen)
{
    if (onScreen == reportedOnScreen_)
        return;
    reportedOnScreen_ = onScreen;
    // While the program's thread counts as busy (the start-up's wait), it
    // learns nothing; its window is shown after the wait anyway.
    if (TrayChanges() && !MessagesHeld())
        TrayChanges()(window_, id_, onScreen);
}

// An icon whose kind of tray is still being asked for: the session bus
// answers while start-up goes on, and the icon made then gets what this one
// was given meanwhile.
class ChoosingIcon final : public TrayIcon {
public:
    explicit ChoosingIcon(const NotifyIconData& data) : TrayIcon(data), kept_(data)
    {
        query_ = std::make_unique<HostQuery>([this](GDBusConnection* bus) { Choose(bus); });
    }

    bool OnScreen() const override { return chosen_ != nullptr && chosen_->OnScreen(); }

    void SetMenu(MenuHandle menu) override
    {
        menu_ = menu;
        if (chosen_ != nullptr)
            chosen_->SetMenu(menu);
    }

protected:
    void ShowChanges(const NotifyIconData& data) override
    {
        if (chosen_ != nullptr) {
            chosen_->Update(data);
            return;
        }
        TakeNamedFields(kept_, data);
    }

private:
    void Choose(GDBusConnection* bus)
    {
        chosen_ = bus != nullptr ? CreateStatusNotifierItem(bus, kept_) : CreateStatusIcon(kept_);
        if (menu_ != nullptr)
            chosen_->SetMenu(menu_);
    }

    NotifyIconData kept_;
    MenuHandle menu_ = nullptr;
    std::unique_ptr<TrayIcon> chosen_;
    std::unique_ptr<HostQuery> query_; // dropped first, so no answer comes to a half-gone icon
};

} // namespace desktop

namespace {

class DesktopNotificationArea final : public NotificationArea {
public:
    bool NotifyIcon(NotifyAction action, const NotifyIconData& data) override
    {
        const Key key{data.hWnd, data.uID};
        auto found = icons_.find(key);
        switch (action) {
        case NotifyAdd:
            if (found != icons_.end())
                return false;
            icons_.emplace(key, CreateIcon(data));
            return true;
        case NotifyModify:
            if (found == icons_.end())
                return false;
            found->second->Update(data);
            return true;
        case NotifyDelete: {
            if (found == icons_.end())
                return false;
            // Out of the table first: removing the icon may run the loop.
            std::unique_ptr<desktop::TrayIcon> icon = std::move(found->second);
            icons_.erase(found);
            return true;
        }
        }
        return false;
    }

    bool IconOnScreen(WindowHandle window, std::uint32_t id) override
    {
        auto found = icons_.find(Key{window, id});
        return found != icons_.end() && found->second->OnScreen();
    }

    bool SetIconMenu(WindowHandle window, std::uint32_t id, MenuHandle menu) override
    {
        auto found = icons_.find(Key{window, id});
        if (found == icons_.end())
            return false;
        found->second->SetMenu(menu);
        return true;
    }

    void SetTrayChangeHandler(TrayChangeHandler handler) override { desktop::TrayChanges() = std::move(handler); }

private:
    using Key = std::pair<WindowHandle, std::uint32_t>;

    static std::unique_ptr<desktop::TrayIcon> CreateIcon(const NotifyIconData& data)
    {
        return std::make_unique<desktop::ChoosingIcon>(data);
    }

    std::map<Key, std::unique_ptr<desktop::TrayIcon>> icons_;
};

} // namespace

NotificationArea& SystemNotificationArea()
{
    // Never destroyed: components may outlive the static objects of this file.
    static auto* area = new DesktopNotificationArea;
    return *area;
}

} // namespace platform
