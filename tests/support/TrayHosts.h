#pragma once

#include "TestEnvironment.h"

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GError GError;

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

    // Calls Activate, ContextMenu or SecondaryActivate on the first item.
    void Press(const std::string& method, int x, int y);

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
    int registrations_ = 0;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
};

} // namespace testing_support
