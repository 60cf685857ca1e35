#include "TrayHosts.h"

#include <gio/gio.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <memory>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace testing_support {
namespace {

pid_t Spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool TrayManagerPresent()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    bool present = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
    XCloseDisplay(display);
    return present;
}

void CollectIcons(Display* display, Window window, Window root, Atom xembedInfo, std::vector<EmbeddedIcon>& icons)
{
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        Window child = children[i];
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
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
            XTranslateCoordinates(display, child, root, 0, 0, &icon.x, &icon.y, &ignored);
            icons.push_back(icon);
        }
        CollectIcons(display, child, root, xembedInfo, icons);
    }
    if (children != nullptr)
        XFree(children);
}

} // namespace

XEmbedTray::XEmbedTray()
{
    // The display may refuse clients for a moment while it resets after the
    // last one left (the previous test's): a tray that could not connect is
    // started again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_ = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                      "--SetDockType", "true"});
        bool exited = false;
        WaitFor([&] {
            exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return exited || TrayManagerPresent();
        }, std::chrono::seconds(10));
        if (!exited && TrayManagerPresent())
            return;
        if (!exited)
            Stop(pid_);
        pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("trayer did not take the system tray");
}

XEmbedTray::~XEmbedTray()
{
    Stop(pid_);
}

std::vector<EmbeddedIcon> XEmbedTray::Icons() const
{
    std::vector<EmbeddedIcon> icons;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return icons;
    Window root = DefaultRootWindow(display);
    CollectIcons(display, root, root, XInternAtom(display, "_XEMBED_INFO", False), icons);
    XCloseDisplay(display);
    return icons;
}

void ClickAt(int x, int y, int button)
{
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                          std::to_string(button);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("xdotool failed: " + command);
}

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
        if (!WaitFor([&] { return std::filesystem::exists(socket); })) {
            Stop(pid_);
            throw std::runtime_error("dbus-daemon did not start");
        }
    }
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
    Stop(pid_);
    if (shared_ != nullptr)
        g_object_unref(shared_);
    if (hadPrevious_)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

namespace {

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

struct PropertiesRequest {
    StatusNotifierWatcher* watcher;
    std::string service;
};

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& busAddress)
{
    thread_ = std::thread([this, busAddress] { Run(busAddress); });
    std::unique_lock<std::mutex> lock(mutex_);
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
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
}

void StatusNotifierWatcher::Run(const std::string& busAddress)
{
    context_ = g_main_context_new();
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
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bus_ = bus;
        ready_ = true;
    }
    readyChanged_.notify_all();
    if (bus != nullptr)
        g_main_loop_run(loop_);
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
    if (std::string(method) != "RegisterStatusNotifierItem") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::string name = service[0] == '/' ? sender : service;
    {
        std::lock_guard<std::mutex> lock(watcher->mutex_);
        Item item;
        item.service = name;
        watcher->items_.push_back(item);
        ++watcher->registrations_;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);

    // Gone from the bus, gone from the panel.
    auto* request = new PropertiesRequest{watcher, name};
    g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* request = static_cast<PropertiesRequest*>(data);
            request->watcher->Forget(request->service);
        },
        request, [](gpointer data) { delete static_cast<PropertiesRequest*>(data); });

    g_dbus_connection_call(
        bus, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PropertiesRequest> request(static_cast<PropertiesRequest*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply == nullptr)
                return;
            std::map<std::string, std::string> properties;
            int width = 0, height = 0;
            std::size_t bytes = 0;
            GVariantIter* iter = nullptr;
            g_variant_get(reply, "(a{sv})", &iter);
            const char* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
                gchar* printed = g_variant_print(value, FALSE);
                properties[key] = printed;
                g_free(printed);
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
    std::lock_guard<std::mutex> lock(watcher->mutex_);
    for (const Item& item : watcher->items_)
        g_variant_builder_add(&services, "s", item.service.c_str());
    return g_variant_builder_end(&services);
}

void StatusNotifierWatcher::Forget(const std::string& service)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(items_, [&](const Item& item) { return item.service == service; });
}

std::vector<StatusNotifierWatcher::Item> StatusNotifierWatcher::Items() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

int StatusNotifierWatcher::Registrations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
}

void StatusNotifierWatcher::Press(const std::string& method, int x, int y)
{
    struct Call {
        StatusNotifierWatcher* watcher;
        std::string method;
        int x, y;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            std::vector<Item> items = call->watcher->Items();
            if (!items.empty())
                g_dbus_connection_call(call->watcher->bus_, items.front().service.c_str(), "/StatusNotifierItem",
                                       "org.kde.StatusNotifierItem", call->method.c_str(),
                                       g_variant_new("(ii)", call->x, call->y), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       5000, nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        new Call{this, method, x, y}, [](gpointer data) { delete static_cast<Call*>(data); });
}

} // namespace testing_support
