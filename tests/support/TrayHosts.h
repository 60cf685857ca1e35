#pragma once

#include "TestEnvironment.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GError GError;
typedef struct _GDBusMessage GDBusMessage;

namespace testing_support {

// An icon window that an XEmbed tray has taken in, in screen coordinates.
struct EmbeddedIcon {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int CenterX() const { return x + width / 2; }
    int CenterY() const { return y + height / 2; }
};

// Debian's trayer, an XEmbed system tray, on the test display at the top
// right; stopped when the object goes.
class XEmbedTray {
public:
    XEmbedTray();
    ~XEmbedTray();
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    // The icons the tray shows now.
    std::vector<EmbeddedIcon> Icons() const;

private:
    pid_t pid_ = -1;
};

// Clicks with the real pointer (XTest, through xdotool) at a screen point.
void ClickAt(int x, int y, int button);

// Debian's xfce4-panel with only its status tray plugin, which hosts
// StatusNotifierItems (with their D-Bus menus) and XEmbed icons alike, on the
// test display at the top left. Its settings go under `configHome` (the
// session bus's xfconfd reads them there, so the bus must have been started
// with that XDG_CONFIG_HOME). Stopped, with its plugin process, when the
// object goes.
class XfcePanel {
public:
    explicit XfcePanel(const std::filesystem::path& configHome);
    ~XfcePanel();
    XfcePanel(const XfcePanel&) = delete;
    XfcePanel& operator=(const XfcePanel&) = delete;

    // The status tray plugin's window on the panel, where its items are.
    std::optional<EmbeddedIcon> TrayArea() const;
    // XEmbed icons the tray has taken in.
    std::vector<EmbeddedIcon> XEmbedIcons() const;

private:
    pid_t pid_ = -1;
};

// Menus that other processes have open on the display, as screen rectangles.
std::vector<EmbeddedIcon> OtherProcessesMenus();

// A menu label of the D-Bus menu protocol as it shows: single underscores
// (access-key marks) dropped, doubled ones kept as one.
std::string ShownLabel(const std::string& label);

// A D-Bus menu layout, (u(ia{sv}av)), as its top level's items: id and
// shown label.
using MenuItems = std::vector<std::pair<int, std::string>>;
MenuItems TopLevelItems(GVariant* layout);

// Watches every message on a bus (a D-Bus monitor) and keeps what the tests
// ask about: the menu layouts that were sent in answer to GetLayout, and the
// menu events that were sent.
class BusMonitor {
public:
    explicit BusMonitor(const std::string& busAddress);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    struct Layout {
        std::string to;
        MenuItems items;
    };
    std::vector<Layout> LayoutsSent() const;
    struct MenuEvent {
        std::string from;
        int id = 0;
        std::string event;
    };
    std::vector<MenuEvent> MenuEvents() const;
    // How often a host announced that it is about to show a menu
    // (AboutToShow, AboutToShowGroup): each time it opens one.
    int MenusAboutToShow() const;

private:
    static GDBusMessage* Filter(GDBusConnection*, GDBusMessage*, int incoming, void* self);

    mutable std::mutex mutex_;
    GDBusConnection* bus_ = nullptr;
    std::map<std::pair<std::string, unsigned>, bool> layoutCalls_; // caller, serial
    std::vector<Layout> layouts_;
    std::vector<MenuEvent> events_;
    int aboutToShow_ = 0;
};

// Points the test's session bus at a private dbus-daemon for its lifetime;
// with `start` false, at a bus that does not exist.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(bool start = true);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& Address() const { return address_; }

private:
    TempDir dir_;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
    pid_t pid_ = -1;
    GDBusConnection* shared_ = nullptr; // held so that its settings stay
};

// A StatusNotifierWatcher that is also the host, on a thread of its own so it
// answers while the program's thread waits on it. It reads each item's
// properties when the item registers and lets the test press on an item.
class StatusNotifierWatcher {
public:
    explicit StatusNotifierWatcher(const std::string& busAddress);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    struct Item {
        std::string service;
        bool propertiesRead = false;
        std::map<std::string, std::string> properties; // printed values
        int iconWidth = 0, iconHeight = 0;
        std::size_t iconBytes = 0;
    };
    // The registered items still on the bus.
    std::vector<Item> Items() const;
    int Registrations() const;

    // Calls Activate, ContextMenu or SecondaryActivate on the first item,
    // `count` times at once.
    void Press(const std::string& method, int x, int y, int count = 1);

    // The first item's menu (com.canonical.dbusmenu), called from the host's
    // thread so that the program answers from its own loop: `count` calls
    // of `method` at once, with `parameters` in GVariant text. Each answer
    // is kept in MenuAnswers(), in the order they come.
    struct MenuAnswer {
        std::string method;
        std::shared_ptr<GVariant> reply; // null on an error
        std::string error;               // the D-Bus error name
        std::chrono::steady_clock::time_point sent, answered;
    };
    // Another interface of the menu's object may be named (org.freedesktop.DBus.Peer for Ping).
    void CallMenu(const std::string& method, const std::string& parameters, int count = 1,
                  const std::string& interface = "com.canonical.dbusmenu");
    std::vector<MenuAnswer> MenuAnswers() const;
    void ForgetMenuAnswers();

    // The signals of the first item's menu, in order.
    struct MenuSignal {
        std::string name;
        std::shared_ptr<GVariant> parameters;
        std::chrono::steady_clock::time_point received;
    };
    std::vector<MenuSignal> MenuSignals() const;

private:
    void Run(const std::string& busAddress);
    void Forget(const std::string& service);

    static void OnMethod(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                         GDBusMethodInvocation*, void*);
    static GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                   void*);

    mutable std::mutex mutex_;
    std::condition_variable readyChanged_;
    bool ready_ = false;
    std::vector<Item> items_;
    std::vector<MenuAnswer> menuAnswers_;
    std::vector<MenuSignal> menuSignals_;
    int registrations_ = 0;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
};

} // namespace testing_support
