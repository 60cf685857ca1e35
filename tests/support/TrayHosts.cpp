/*
 * Gives tests the desktop side of a tray icon: a real panel or tray as a child process, a private
 * session bus, a StatusNotifierWatcher inside the test process, and a monitor of the menu traffic
 * on a bus. The X11 helpers find embedded icons and open menus by walking the window tree over a
 * fresh connection. The watcher handles its calls on a thread of its own, the monitor on GDBus's
 * worker thread; both record under a mutex, and the test gets copies. A PrivateSessionBus must
 * exist before whatever should find it through DBUS_SESSION_BUS_ADDRESS.
 */
#include "TrayHosts.h"

#include "X11Input.h"

#include <gio/gio.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include <csignal>
#include <memory>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace {

// The host's calls wait as long as the tests' other waits: stretched in the
// slow builds, where the program answers several times slower.
int CallTimeoutMs(std::chrono::milliseconds limit)
{
    return static_cast<int>(Stretched(limit).count());
}

// With `group`, the program and what it starts get a process group of their
// own, which StopGroup ends.
pid_t Spawn(std::vector<std::string> arguments, bool group = false)
{
    // The pointers lead into the strings of arguments, which must therefore stay unchanged until
    // posix_spawnp has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose number is the child's own pid, which is why StopGroup
        // can reach it as -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // The result is an error number, not -1 with errno, so it is kept while the attributes are
    // destroyed and tested afterwards.
    int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return WaitUntil(condition, limit);
}

// Ends `pid` and waits for it; one that does not go within seconds is killed.
void EndAndWait(pid_t pid, pid_t target)
{
    // target is pid itself or -pid for its whole group, while the waiting is for pid alone, the
    // direct child.
    kill(target, SIGTERM);
    // The condition also reaps the child. Once it has given true, the pid must not be waited for
    // again.
    if (!WaitFor([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) {
        kill(target, SIGKILL);
        // May block, since SIGKILL cannot be caught or ignored.
        waitpid(pid, nullptr, 0);
    }
}

void StopGroup(pid_t pid)
{
    // A pid of 0 would make the kill below hit the test's own process group, and -1 stands for a
    // panel that is not running.
    if (pid <= 0)
        return;
    EndAndWait(pid, -pid);
    // The plugin process may take a moment after the panel; one that does
    // not go is ended.
    if (!WaitFor([pid] { return kill(-pid, 0) != 0; }, std::chrono::seconds(5)))
        kill(-pid, SIGKILL);
}

// Takes pid by value, so the caller's copy keeps the old number. A value of -1, for a process not
// started or already reaped, is passed over.
void Stop(pid_t pid)
{
    if (pid > 0)
        EndAndWait(pid, pid);
}

// The display may refuse clients for a moment while it resets after the
// last one left (the previous test's).
bool WaitForTheDisplay()
{
    return WaitFor([] { return XConnection().get() != nullptr; });
}

bool TrayManagerPresent()
{
    XConnection connection;
    Display* display = connection.get();
    if (display == nullptr)
        return false;
    // The tray's owner is found by a selection for each screen: on screen 0 the name is
    // _NET_SYSTEM_TRAY_S0. A selection without an owner gives window 0, meaning that no tray has
    // taken the role yet.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    bool present = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
    return present;
}

// Embedded windows (icons, or a panel's plugins) in the order of a walk of
// the window tree, so that a plugin comes before what is embedded in it.
void CollectIcons(Display* display, Window window, Window root, Atom xembedInfo, std::vector<EmbeddedIcon>& icons)
{
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window may vanish between being listed and being asked; it is then left out with whatever
    // it held.
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        Window child = children[i];
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Only the presence of the property counts, not its contents. The request also succeeds
        // for a window without it, but type is then 0, hence the second test.
        bool embeddable = XGetWindowProperty(display, child, xembedInfo, 0, 2, False, AnyPropertyType, &type,
                                             &format, &items, &after, &data) == Success &&
                          type != 0;
        if (data != nullptr)
            XFree(data);
        XWindowAttributes attributes;
        // Taken in: no longer a child of the root, and shown.
        if (embeddable && window != root && XGetWindowAttributes(display, child, &attributes) &&
            attributes.map_state == IsViewable) {
            EmbeddedIcon icon;
            icon.window = child;
            icon.width = attributes.width;
            icon.height = attributes.height;
            Window ignored = 0;
            // The position in the attributes is relative to the parent window, so the child's
            // corner is translated to root coordinates, which ClickAt also takes.
            XTranslateCoordinates(display, child, root, 0, 0, &icon.x, &icon.y, &ignored);
            icons.push_back(icon);
        }
        // Goes down whether or not the child was an icon itself, since icons may sit inside plain
        // container windows. As the child is added before this call, outer windows come before
        // inner ones.
        CollectIcons(display, child, root, xembedInfo, icons);
    }
    if (children != nullptr)
        XFree(children);
}

std::vector<EmbeddedIcon> EmbeddedWindows()
{
    std::vector<EmbeddedIcon> icons;
    XConnection connection;
    Display* display = connection.get();
    // Without a display the list is empty, which callers cannot tell from a tray without icons.
    if (display == nullptr)
        return icons;
    Window root = DefaultRootWindow(display);
    CollectIcons(display, root, root, XInternAtom(display, "_XEMBED_INFO", False), icons);
    return icons;
}

// A window's CARDINAL or ATOM property, as numbers.
std::vector<unsigned long> NumbersOf(Display* display, Window window, const char* property)
{
    std::vector<unsigned long> numbers;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 data as an array of long, even where a long has 64 bits, so the
        // values are read as unsigned long and not as 32-bit numbers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        numbers.assign(values, values + items);
    }
    if (data != nullptr)
        XFree(data);
    return numbers;
}

// Asks over a connection of its own that is closed again, and reads the address anew at each call,
// so it follows a PrivateSessionBus made in the meantime. No address, no connection and no answer
// all count as no owner, which lets a caller simply poll.
bool SessionBusHasOwner(const std::string& name)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr)
        return false;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs(std::chrono::seconds(5)), nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

// One panel with the systray as its single plugin. TrayArea and XEmbedIcons depend on this: the
// first embedded window in the walk is taken for the tray plugin, so another plugin in front of it
// would be mistaken for the tray.
constexpr const char* PanelSettings = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)xml";

} // namespace

// The settings must be in place before the panel starts. The panel finds them, and the bus,
// through the environment it inherits, so XDG_CONFIG_HOME has to name configHome and the session
// bus address has to be set before this is called.
XfcePanel::XfcePanel(const std::filesystem::path& configHome)
{
    // A panel without settings would ask how to set itself up.
    std::filesystem::create_directories(configHome / "xfce4" / "xfconf" / "xfce-perchannel-xml");
    WriteFile(configHome / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-panel.xml", PanelSettings);
    // Bounds when a new attempt may begin, not the whole time: an attempt begun just before the
    // deadline still gets its full wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // No window manager runs on the test display.
        pid_ = Spawn({"xfce4-panel", "--disable-wm-check"}, true);
        bool exited = false;
        bool ready = WaitFor([&] {
            // This call also reaps a panel that ended early. The flag remembers that, so the wait
            // stops at once and the pid, which the system may give to another process, is not
            // signalled later.
            exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            // Both signs are needed: the name shows that the watcher can take registrations, the
            // embedded window that the tray plugin is on the screen.
            return exited || (SessionBusHasOwner("org.kde.StatusNotifierWatcher") && TrayArea().has_value());
        }, std::chrono::seconds(10));
        if (ready && !exited)
            return;
        // A panel that runs but is not ready is ended with its plugins, so that the next attempt
        // does not meet its windows or its bus name.
        if (!exited)
            StopGroup(pid_);
        // Each failed attempt leaves no process behind, which matters because the destructor does
        // not run after the throw below.
        pid_ = -1;
        WaitForTheDisplay();
    }
    throw std::runtime_error("xfce4-panel did not come up with its status tray");
}

XfcePanel::~XfcePanel()
{
    StopGroup(pid_);
}

// Gives the first embedded window of the walk, the tray plugin. If the walk finds the plugin and
// then icons A and B inside it, the area is the plugin and XEmbedIcons gives A and B.
std::optional<EmbeddedIcon> XfcePanel::TrayArea() const
{
    std::vector<EmbeddedIcon> windows = EmbeddedWindows();
    if (windows.empty())
        return std::nullopt;
    return windows.front();
}

std::vector<EmbeddedIcon> XfcePanel::XEmbedIcons() const
{
    std::vector<EmbeddedIcon> windows = EmbeddedWindows();
    // An empty list has no first element to erase, as when the panel has not shown its plugin yet.
    if (!windows.empty())
        windows.erase(windows.begin());
    return windows;
}

// Looks at direct children of the root only, where popup menus are placed. A menu counts when it
// is visible, is typed as a popup menu and names a process other than the test's own.
std::vector<EmbeddedIcon> OtherProcessesMenus()
{
    std::vector<EmbeddedIcon> menus;
    XConnection connection;
    Display* display = connection.get();
    if (display == nullptr)
        return menus;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    const Atom popupMenu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            std::vector<unsigned long> types = NumbersOf(display, children[i], "_NET_WM_WINDOW_TYPE");
            std::vector<unsigned long> pid = NumbersOf(display, children[i], "_NET_WM_PID");
            // A window without a _NET_WM_PID is left out too, because nothing tells whose it is.
            // The empty test must come before front().
            if (std::find(types.begin(), types.end(), popupMenu) == types.end() || pid.empty() ||
                pid.front() == static_cast<unsigned long>(getpid()))
                continue;
            // No translation as in CollectIcons: the parent is the root here, so the attributes
            // already hold root coordinates.
            menus.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
        }
    }
    if (children != nullptr)
        XFree(children);
    return menus;
}

// Each attempt starts trayer and waits until it owns the tray selection or has exited. A tray that
// exits ends the wait early and the next attempt follows, until the deadline has passed.
XEmbedTray::XEmbedTray()
{
    // A tray that could not connect to the display is started again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_ = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                      "--SetDockType", "true"});
        bool exited = false;
        WaitFor([&] {
            exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return exited || TrayManagerPresent();
        }, std::chrono::seconds(10));
        // The wait's result is not used, since it is true for an exit as well as for success; the
        // two cases are told apart here.
        if (!exited && TrayManagerPresent())
            return;
        if (!exited)
            Stop(pid_);
        pid_ = -1;
        WaitForTheDisplay();
    }
    throw std::runtime_error("trayer did not take the system tray");
}

XEmbedTray::~XEmbedTray()
{
    Stop(pid_);
}

// Embedded windows are all taken for icons here, with no plugin window to drop from the front as
// in XfcePanel.
std::vector<EmbeddedIcon> XEmbedTray::Icons() const
{
    return EmbeddedWindows();
}

// Coordinates are those of the root window, as in EmbeddedIcon. For example 100, 12, 1 runs
// "xdotool mousemove 100 12 click 1". The call returns when xdotool has ended, which does not mean
// that the program has already handled the click.
void ClickAt(int x, int y, int button)
{
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                          std::to_string(button);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("xdotool failed: " + command);
}

// With start false the address is set but no daemon listens on it, so programs meet a session bus
// that cannot be reached. The earlier address is saved first, with a flag, because an unset
// variable and an empty one are put back differently.
PrivateSessionBus::PrivateSessionBus(bool start)
{
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    std::string socket = (dir_.Path() / "bus").string();
    address_ = "unix:path=" + socket;
    if (start) {
        pid_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
        // The socket file is the sign that the daemon has come up. It lies in a fresh temporary
        // folder, so a leftover file cannot be mistaken for it.
        if (!WaitFor([&] { return std::filesystem::exists(socket); })) {
            // The environment has not been changed yet, so ending the daemon is enough before the
            // throw.
            Stop(pid_);
            throw std::runtime_error("dbus-daemon did not start");
        }
    }
    // Must come before g_bus_get_sync below, which finds the session bus through this variable.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    if (start) {
        // The program's settings backend shares the process's session-bus
        // connection, which by default ends the process when the bus goes;
        // this bus goes at the end of every test, before the process does.
        shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared_ != nullptr)
            g_dbus_connection_set_exit_on_close(shared_, FALSE);
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    // shared_ is still held while the daemon goes, so its setting not to end the process is in
    // force at that moment. Without a daemon the pid is not positive and Stop does nothing.
    Stop(pid_);
    if (shared_ != nullptr)
        g_object_unref(shared_);
    if (hadPrevious_)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

namespace {

// GDBus checks incoming calls and property reads against this description before they reach the
// handlers. OnMethod and OnGetProperty can therefore treat whatever they do not name as the one
// remaining method or property declared here.
constexpr const char* WatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// What a callback needs to find its item again. The service is kept by name and not as a pointer
// into items_, because the list may grow or lose the item before the callback runs.
struct PropertiesRequest {
    StatusNotifierWatcher* watcher;
    std::string service;
};

} // namespace

// Returns once the thread has connected, registered its object and asked for the bus name, so a
// program started afterwards can find the watcher.
StatusNotifierWatcher::StatusNotifierWatcher(const std::string& busAddress)
{
    thread_ = std::thread([this, busAddress] { Run(busAddress); });
    std::unique_lock<std::mutex> lock(mutex_);
    // ready_ is set even when the connection fails, with bus_ left null, so a wrong address ends
    // the wait early instead of using up the ten seconds.
    if (!readyChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; }) || bus_ == nullptr) {
        lock.unlock();
        if (loop_ != nullptr)
            g_main_loop_quit(loop_);
        thread_.join();
        throw std::runtime_error("the StatusNotifierWatcher did not start");
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    // The quit is handed to the loop's own thread as a source. The constructor can return before
    // g_main_loop_run has begun, and a direct quit at that point would be lost; a source waits
    // until the loop runs.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
}

void StatusNotifierWatcher::Run(const std::string& busAddress)
{
    context_ = g_main_context_new();
    // GDBus delivers calls and results to the context that is the thread's default when a handler
    // is registered or a call begins. This must therefore come before the registration below, or
    // the handlers would not run in this loop.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WatcherXml, nullptr);
    if (bus != nullptr) {
        static const GDBusInterfaceVTable vtable{&StatusNotifierWatcher::OnMethod,
                                                 &StatusNotifierWatcher::OnGetProperty, nullptr, {}};
        // The object is there before the name is requested, so a program that sees the name appear
        // can call it at once.
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs(std::chrono::seconds(5)), nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the same lock as ready_, so the constructor sees both together.
        bus_ = bus;
        ready_ = true;
    }
    readyChanged_.notify_all();
    if (bus != nullptr)
        g_main_loop_run(loop_);
    // Runs after the loop has ended. The connection is closed here, before the context that its
    // callbacks use is given up.
    if (bus != nullptr) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

void StatusNotifierWatcher::OnMethod(GDBusConnection* bus, const char* sender, const char*, const char*,
                                     const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                     void* self)
{
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    // The one other method is RegisterStatusNotifierHost, which is answered with an empty reply
    // and otherwise ignored.
    if (std::string(method) != "RegisterStatusNotifierItem") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An item may register with an object path instead of a bus name. It is then known by the
    // caller's unique name: "/StatusNotifierItem" sent by ":1.7" is stored as ":1.7", while
    // "org.example.Item" is stored as it is.
    std::string name = service[0] == '/' ? sender : service;
    {
        std::lock_guard<std::mutex> lock(watcher->mutex_);
        Item item;
        item.service = name;
        // A service that registers twice gets two entries and counts twice. The properties are
        // later written to both, and Forget removes both.
        watcher->items_.push_back(item);
        ++watcher->registrations_;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);

    // Gone from the bus, gone from the panel.
    auto* request = new PropertiesRequest{watcher, name};
    // The callback for a vanished name also runs when the name has no owner as the watch begins,
    // so an item that left right after registering is removed too. The request belongs to the
    // watch and is freed through its destroy function.
    g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* request = static_cast<PropertiesRequest*>(data);
            request->watcher->Forget(request->service);
        },
        request, [](gpointer data) { delete static_cast<PropertiesRequest*>(data); });

    // Everything the item's menu announces.
    g_dbus_connection_signal_subscribe(
        bus, name.c_str(), "com.canonical.dbusmenu", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
           gpointer self) {
            auto* watcher = static_cast<StatusNotifierWatcher*>(self);
            std::lock_guard<std::mutex> lock(watcher->mutex_);
            // The parameters are valid only during the callback, so a reference is taken. The
            // shared pointer gives it back when the last copy of the record is gone, copies handed
            // to the test included.
            watcher->menuSignals_.push_back({signal,
                                             std::shared_ptr<GVariant>(g_variant_ref(parameters), g_variant_unref),
                                             std::chrono::steady_clock::now()});
        },
        watcher, nullptr);

    // Asynchronous, because this handler runs on the loop's thread: waiting here would hold up the
    // other calls and signals, and the item might itself be waiting for the watcher. The item is
    // in items_ meanwhile with propertiesRead still false.
    g_dbus_connection_call(
        bus, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        CallTimeoutMs(std::chrono::seconds(5)), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership at once, so the request is freed on the early return as well. It is
            // a separate one from the watch's request, since the two end at different times.
            std::unique_ptr<PropertiesRequest> request(static_cast<PropertiesRequest*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // On an error or a timeout the item stays listed without its properties.
            if (reply == nullptr)
                return;
            std::map<std::string, std::string> properties;
            int width = 0, height = 0;
            std::size_t bytes = 0;
            GVariantIter* iter = nullptr;
            g_variant_get(reply, "(a{sv})", &iter);
            const char* key = nullptr;
            GVariant* value = nullptr;
            // The loop frees the previous key and value at each step, so what is kept must be
            // copied, and leaving the loop early would leak the current value.
            while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
                gchar* printed = g_variant_print(value, FALSE);
                // Values are kept in GVariant text form: a string such as Active is stored with
                // its quotes, as 'Active'. CallMenu relies on those quotes when it takes the menu
                // path out.
                properties[key] = printed;
                g_free(printed);
                // IconPixmap is an array of width, height and pixel bytes; the first picture alone
                // is measured. A 22 by 22 icon at four bytes a pixel gives 22, 22 and 1936.
                if (std::string(key) == "IconPixmap" && g_variant_n_children(value) > 0) {
                    GVariant* first = g_variant_get_child_value(value, 0);
                    GVariant* data = nullptr;
                    g_variant_get(first, "(ii@ay)", &width, &height, &data);
                    bytes = g_variant_n_children(data);
                    g_variant_unref(data);
                    g_variant_unref(first);
                }
            }
            g_variant_iter_free(iter);
            g_variant_unref(reply);
            // Locked only now, after the reply has been taken apart, so a test asking for the
            // items is not held up. If the item has been forgotten meanwhile, the loop finds no
            // match and the result is dropped.
            std::lock_guard<std::mutex> lock(request->watcher->mutex_);
            for (Item& item : request->watcher->items_) {
                if (item.service == request->service) {
                    item.properties = properties;
                    item.propertiesRead = true;
                    item.iconWidth = width;
                    item.iconHeight = height;
                    item.iconBytes = bytes;
                }
            }
        },
        new PropertiesRequest{watcher, name});
}

GVariant* StatusNotifierWatcher::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                               const char* property, GError**, void* self)
{
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion")
        return g_variant_new_int32(0);
    GVariantBuilder services;
    g_variant_builder_init(&services, G_VARIANT_TYPE("as"));
    // Held until the list is built, since the test and the watcher's thread share items_.
    std::lock_guard<std::mutex> lock(watcher->mutex_);
    for (const Item& item : watcher->items_)
        g_variant_builder_add(&services, "s", item.service.c_str());
    return g_variant_builder_end(&services);
}

// Takes the lock itself, so it must not be called with mutex_ held.
void StatusNotifierWatcher::Forget(const std::string& service)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(items_, [&](const Item& item) { return item.service == service; });
}

// Gives a copy, so the caller can go through it without the lock while items come and go. It is a
// snapshot and does not change afterwards.
std::vector<StatusNotifierWatcher::Item> StatusNotifierWatcher::Items() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

int StatusNotifierWatcher::Registrations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts registrations since the start and does not go down when an item leaves, so a test can
    // tell an icon that came back from one that stayed.
    return registrations_;
}

// Hands the calls to the watcher's thread and returns before they are sent. They go to the item
// registered first among those still present; without an item nothing happens and the caller is
// not told.
void StatusNotifierWatcher::Press(const std::string& method, int x, int y, int count)
{
    struct Call {
        StatusNotifierWatcher* watcher;
        std::string method;
        int x, y;
        int count;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            std::vector<Item> items = call->watcher->Items();
            // The calls go out one right after the other without waiting for answers, so a count
            // of 2 acts like two quick clicks. The replies are not looked at.
            for (int i = 0; i < call->count && !items.empty(); ++i)
                g_dbus_connection_call(call->watcher->bus_, items.front().service.c_str(), "/StatusNotifierItem",
                                       "org.kde.StatusNotifierItem", call->method.c_str(),
                                       g_variant_new("(ii)", call->x, call->y), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       CallTimeoutMs(std::chrono::seconds(5)), nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        new Call{this, method, x, y, count}, [](gpointer data) { delete static_cast<Call*>(data); });
}

// The parameters are a tuple in GVariant text form, such as "(0, -1, @as [])". Like Press this
// returns at once; the outcomes are collected in menuAnswers_. Without a registered item no answer
// is recorded, so a test should see the item with its properties read before it calls.
void StatusNotifierWatcher::CallMenu(const std::string& method, const std::string& parameters, int count,
                                     const std::string& interface)
{
    struct Call {
        StatusNotifierWatcher* watcher;
        std::string method;
        std::string parameters;
        int count;
        std::string interface;
    };
    struct Pending {
        StatusNotifierWatcher* watcher;
        std::string method;
        // Taken for each call just before it is sent, so that answered minus sent is the time the
        // program took, including the way over the bus.
        std::chrono::steady_clock::time_point sent;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            std::vector<Item> items = call->watcher->Items();
            if (items.empty())
                return G_SOURCE_REMOVE;
            // The item's Menu property, printed as "'/path'".
            std::string path = items.front().properties["Menu"];
            // Cuts out what stands between the quotes: "'/MenuBar'" first becomes "/MenuBar'" and
            // then "/MenuBar".
            path = path.substr(path.find('\'') + 1);
            path = path.substr(0, path.find('\''));
            GVariant* parameters = g_variant_parse(nullptr, call->parameters.c_str(), nullptr, nullptr, nullptr);
            if (parameters == nullptr) {
                // Recorded as an answer, so that a test waiting for one sees the mistake instead
                // of running into its time limit. One entry is made, whatever the count.
                std::lock_guard<std::mutex> lock(call->watcher->mutex_);
                call->watcher->menuAnswers_.push_back({call->method, nullptr, "the test's parameters do not parse", {}, {}});
                return G_SOURCE_REMOVE;
            }
            g_variant_ref_sink(parameters);
            // The calls do not wait for one another. Their answers are stored in the order in
            // which they arrive, which need not be the order of sending.
            for (int i = 0; i < call->count; ++i) {
                g_dbus_connection_call(
                    call->watcher->bus_, items.front().service.c_str(), path.c_str(), call->interface.c_str(),
                    call->method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                    CallTimeoutMs(std::chrono::seconds(20)), nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                        GError* error = nullptr;
                        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                        MenuAnswer answer;
                        answer.method = pending->method;
                        answer.sent = pending->sent;
                        answer.answered = std::chrono::steady_clock::now();
                        if (reply != nullptr)
                            answer.reply.reset(reply, g_variant_unref);
                        if (error != nullptr) {
                            // Gives the D-Bus error name when the error came from the other side.
                            // For a local failure such as a timeout there is none, and the message
                            // is stored instead.
                            gchar* name = g_dbus_error_get_remote_error(error);
                            answer.error = name != nullptr ? name : error->message;
                            g_free(name);
                            g_error_free(error);
                        }
                        std::lock_guard<std::mutex> lock(pending->watcher->mutex_);
                        pending->watcher->menuAnswers_.push_back(answer);
                    },
                    new Pending{call->watcher, call->method, std::chrono::steady_clock::now()});
            }
            g_variant_unref(parameters);
            return G_SOURCE_REMOVE;
        },
        new Call{this, method, parameters, count, interface}, [](gpointer data) { delete static_cast<Call*>(data); });
}

std::vector<StatusNotifierWatcher::MenuAnswer> StatusNotifierWatcher::MenuAnswers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return menuAnswers_;
}

// Answers to calls that are still under way are added after this, so a test should wait for them
// before it clears the list.
void StatusNotifierWatcher::ForgetMenuAnswers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    menuAnswers_.clear();
}

std::vector<StatusNotifierWatcher::MenuSignal> StatusNotifierWatcher::MenuSignals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return menuSignals_;
}

// Drops the underscores that mark access keys in menu labels: "_Play" becomes "Play", a doubled
// one stands for itself, so "a__b" becomes "a_b", and a single one at the end disappears.
std::string ShownLabel(const std::string& label)
{
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_')
            shown += label[i];
        else if (i + 1 < label.size() && label[i + 1] == '_')
            shown += label[++i];
    }
    return shown;
}

// Takes the reply to GetLayout: a revision number, then the root item as id, properties and
// children. Only the root's direct children are read, not their submenus.
MenuItems TopLevelItems(GVariant* layout)
{
    MenuItems items;
    // The type is checked first because reading a value of another shape by child number would
    // fail. Null or another shape gives an empty list, the same as an empty menu.
    if (layout == nullptr || !g_variant_is_of_type(layout, G_VARIANT_TYPE("(u(ia{sv}av))")))
        return items;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Children are boxed in variants, so one layer has to come off before the id and the
        // properties can be read.
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        g_variant_get_child(child, 1, "@a{sv}", &properties);
        // Stays empty for items without a label, such as separators, which are listed all the same
        // and so keep their place. The text found points into properties; ShownLabel copies it
        // before the release below.
        const char* label = "";
        g_variant_lookup(properties, "label", "&s", &label);
        items.emplace_back(id, ShownLabel(label));
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return items;
}

// Opens a connection of its own, because a connection that has become a monitor can no longer send
// calls. Traffic is recorded from the moment the bus accepts the request, so the monitor has to
// exist before what the test wants to see.
BusMonitor::BusMonitor(const std::string& busAddress)
{
    bus_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_ == nullptr)
        throw std::runtime_error("the monitor cannot connect to the bus");
    const char* everything[] = {nullptr}; // no match rules: every message
    // Set first: a monitor must never answer what it sees.
    g_dbus_connection_add_filter(bus_, &BusMonitor::Filter, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(^asu)", everything, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        CallTimeoutMs(std::chrono::seconds(5)), nullptr, nullptr);
    if (reply == nullptr)
        throw std::runtime_error("the bus refused a monitor");
    g_variant_unref(reply);
}

BusMonitor::~BusMonitor()
{
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

// Runs on GDBus's worker thread for messages in both directions. Returning the message lets GDBus
// handle it as usual; returning null takes it out, and the filter must then release it.
GDBusMessage* BusMonitor::Filter(GDBusConnection* bus, GDBusMessage* message, int incoming, void* self)
{
    // Outgoing messages must pass, or the BecomeMonitor call itself would not be sent.
    if (!incoming)
        return message;
    auto* monitor = static_cast<BusMonitor*>(self);
    const char* destination = g_dbus_message_get_destination(message);
    // Only the bus's answer to BecomeMonitor is for this connection.
    if (g_strcmp0(g_dbus_message_get_sender(message), "org.freedesktop.DBus") == 0 && destination != nullptr &&
        g_strcmp0(destination, g_dbus_connection_get_unique_name(bus)) == 0 &&
        g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
        return message;
    const std::string sender = g_dbus_message_get_sender(message) != nullptr ? g_dbus_message_get_sender(message) : "";
    const std::string to = destination != nullptr ? destination : "";
    GVariant* body = g_dbus_message_get_body(message);
    std::lock_guard<std::mutex> lock(monitor->mutex_);
    switch (g_dbus_message_get_message_type(message)) {
    case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
        if (g_strcmp0(g_dbus_message_get_interface(message), "com.canonical.dbusmenu") != 0)
            break;
        // Serial numbers are unique only within one connection, so the sender is part of the key.
        // A call with serial 12 from ":1.5" is remembered as that pair until its reply comes.
        if (g_strcmp0(g_dbus_message_get_member(message), "GetLayout") == 0)
            monitor->layoutCalls_[{sender, g_dbus_message_get_serial(message)}] = true;
        // The prefix covers AboutToShowGroup as well; a group call counts as one, however many
        // menus it names.
        if (g_str_has_prefix(g_dbus_message_get_member(message), "AboutToShow"))
            ++monitor->aboutToShow_;
        // Event(isvu), or EventGroup(a(isvu)) with several at once.
        if (body != nullptr && (g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)")) ||
                                g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))")))) {
            // Brings both forms to an array of events. The body of a single Event is the event's
            // own tuple and is wrapped in an array of one; a group has its array as the first
            // member of the body.
            GVariant* events = g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))
                                   ? g_variant_new_array(nullptr, &body, 1)
                                   : g_variant_get_child_value(body, 0);
            g_variant_ref_sink(events);
            for (gsize i = 0; i < g_variant_n_children(events); ++i) {
                MenuEvent event;
                event.from = sender;
                const char* name = "";
                GVariant* entry = g_variant_get_child_value(events, i);
                g_variant_get_child(entry, 0, "i", &event.id);
                // The name points into the message's data, so it is copied into the event before
                // the entry is released.
                g_variant_get_child(entry, 1, "&s", &name);
                event.event = name;
                g_variant_unref(entry);
                monitor->events_.push_back(event);
            }
            g_variant_unref(events);
        }
        break;
    case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
        // A reply does not say what it answers except by its destination and reply serial, which
        // match the caller and serial stored above. Erasing gives 0 for replies to other calls,
        // which are skipped, and keeps a layout from being recorded twice.
        if (monitor->layoutCalls_.erase({to, g_dbus_message_get_reply_serial(message)}) != 0)
            monitor->layouts_.push_back({to, TopLevelItems(body)});
        break;
    default:
        break;
    }
    // Released last, since body and destination belong to the message. What was recorded has been
    // copied out by now.
    g_object_unref(message);
    return nullptr;
}

// The three getters copy under the lock because the worker thread may be adding records at the
// same moment.
std::vector<BusMonitor::Layout> BusMonitor::LayoutsSent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return layouts_;
}

int BusMonitor::MenusAboutToShow() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return aboutToShow_;
}

std::vector<BusMonitor::MenuEvent> BusMonitor::MenuEvents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

} // namespace testing_support
