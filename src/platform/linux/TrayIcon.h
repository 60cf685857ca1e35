#pragma once

#include "platform/NotificationArea.h"

#include <functional>
#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace platform::desktop {

// One icon on one kind of tray. It knows where its mouse activity goes and
// shows what the records given to it say.
class TrayIcon {
public:
    explicit TrayIcon(const NotifyIconData& data);
    virtual ~TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Takes the fields that data.uFlags names.
    void Update(const NotifyIconData& data);
    virtual bool OnScreen() const = 0;
    // The menu to show where the tray draws it; trays that report the right
    // press leave it to the press's handler.
    virtual void SetMenu(MenuHandle /*menu*/) {}

protected:
    virtual void ShowChanges(const NotifyIconData& data) = 0;

    // Sends the mouse message to the icon's window as its callback message,
    // with the pointer where the tray says the press was.
    void ReportMouse(LParam mouse, Point pointer) const;
    // The same from the message loop, for trays whose requests must be
    // answered first.
    void ReportMouseLater(LParam mouse, Point pointer) const;
    // Tells the program whether a tray shows the icon now, when that changed.
    void ReportOnScreen(bool onScreen);

private:
    WindowHandle window_;
    std::uint32_t id_;
    WindowMessage callbackMessage_ = 0;
    bool reportedOnScreen_ = false;
};

// XEmbed system trays, through GtkStatusIcon.
std::unique_ptr<TrayIcon> CreateStatusIcon(const NotifyIconData& data);

// The process's session-bus connection, with a reference for the callee, when
// a StatusNotifierWatcher with a registered host is on the bus; otherwise null.
using HostAnswer = std::function<void(GDBusConnection* bus)>;

// Asks the session bus for a StatusNotifierItem host without waiting for it:
// the answer runs from the loop once the bus has replied, or at once when
// there is no session bus; never once the query is dropped.
class HostQuery {
public:
    explicit HostQuery(HostAnswer answer);
    ~HostQuery();
    HostQuery(const HostQuery&) = delete;
    HostQuery& operator=(const HostQuery&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A StatusNotifierItem with its menu on `bus`, whose reference it takes over.
std::unique_ptr<TrayIcon> CreateStatusNotifierItem(GDBusConnection* bus, const NotifyIconData& data);

} // namespace platform::desktop
