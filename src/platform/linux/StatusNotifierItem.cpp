// Icons for StatusNotifierItem hosts, over the session bus. Each item has a
// connection of its own, so it owns /StatusNotifierItem there and a bus name
// of the usual form; it registers with the watcher whenever one appears and
// leaves the host's panel when its connection closes.
#include "platform/linux/Handles.h"
#include "platform/linux/TrayIcon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::desktop {
namespace {

constexpr const char* WatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* WatcherPath = "/StatusNotifierWatcher";
constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* ItemPath = "/StatusNotifierItem";
constexpr int CallTimeoutMs = 2000;

constexpr const char* ItemIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* ItemInterfaceInfo()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ItemIntrospection, nullptr);
    return node->interfaces[0];
}

// a(iiay): the image in ARGB32, network byte order, as the protocol wants.
GVariant* PixmapVariant(GdkPixbuf* image)
{
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (image != nullptr && gdk_pixbuf_get_colorspace(image) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(image) == 8) {
        const int width = gdk_pixbuf_get_width(image);
        const int height = gdk_pixbuf_get_height(image);
        const int stride = gdk_pixbuf_get_rowstride(image);
        const int channels = gdk_pixbuf_get_n_channels(image);
        const bool alpha = gdk_pixbuf_get_has_alpha(image);
        const guint8* pixels = gdk_pixbuf_read_pixels(image);
        std::vector<guint8> argb;
        argb.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const guint8* pixel = row + x * channels;
                argb.push_back(alpha ? pixel[3] : 0xff);
                argb.push_back(pixel[0]);
                argb.push_back(pixel[1]);
                argb.push_back(pixel[2]);
            }
        }
        g_variant_builder_add(&pixmaps, "(ii@ay)", width, height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
}

GVariant* EmptyPixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

class StatusNotifierItem;

// What the bus's callbacks hold: cleared when the item goes, so a callback
// that GLib still delivers afterwards finds no item.
struct Link {
    StatusNotifierItem* item;
};
using SharedLink = std::shared_ptr<Link>;

gpointer Hold(const SharedLink& link)
{
    return new SharedLink(link);
}

void Release(gpointer held)
{
    delete static_cast<SharedLink*>(held);
}

StatusNotifierItem* ItemOf(gpointer held)
{
    return static_cast<SharedLink*>(held)->get()->item;
}

class StatusNotifierItem final : public TrayIcon {
public:
    StatusNotifierItem(GDBusConnection* bus, const NotifyIconData& data)
        : TrayIcon(data), bus_(bus), link_(std::make_shared<Link>(Link{this}))
    {
        static unsigned lastItem = 0;
        busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++lastItem);
        ShowChanges(data, false);

        static const GDBusInterfaceVTable vtable{&StatusNotifierItem::OnMethod, &StatusNotifierItem::OnGetProperty,
                                                 nullptr, {}};
        objectId_ = g_dbus_connection_register_object(bus_, ItemPath, ItemInterfaceInfo(), &vtable, Hold(link_),
                                                      Release, nullptr);
        ownerId_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                &StatusNotifierItem::OnNameAcquired, nullptr, Hold(link_), Release);
        watchId_ = g_bus_watch_name_on_connection(bus_, WatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &StatusNotifierItem::OnWatcherAppeared,
                                                  &StatusNotifierItem::OnWatcherVanished, Hold(link_), Release);
    }

    ~StatusNotifierItem() override
    {
        link_->item = nullptr;
        g_cancellable_cancel(cancellable_);
        g_bus_unwatch_name(watchId_);
        g_bus_unown_name(ownerId_);
        if (objectId_ != 0)
            g_dbus_connection_unregister_object(bus_, objectId_);
        // Closing drops the item's names at once, and with them its place
        // in the host's panel.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_object_unref(cancellable_);
        if (icon_ != nullptr)
            g_object_unref(icon_);
    }

    bool OnScreen() const override { return registered_; }

protected:
    void ShowChanges(const NotifyIconData& data) override { ShowChanges(data, true); }

private:
    void ShowChanges(const NotifyIconData& data, bool announce)
    {
        if (data.uFlags & NotifyIconField) {
            GdkPixbuf* icon = PixbufOf(data.hIcon);
            if (icon != nullptr)
                g_object_ref(icon);
            if (icon_ != nullptr)
                g_object_unref(icon_);
            icon_ = icon;
            if (announce)
                Announce("NewIcon");
        }
        if (data.uFlags & NotifyTipField) {
            tip_ = data.szTip;
            if (announce)
                Announce("NewToolTip");
        }
    }

    void Announce(const char* signal)
    {
        g_dbus_connection_emit_signal(bus_, nullptr, ItemPath, ItemInterface, signal, nullptr, nullptr);
        g_dbus_connection_flush(bus_, nullptr, nullptr, nullptr);
    }

    void Register()
    {
        if (!nameAcquired_ || !watcherPresent_)
            return;
        g_dbus_connection_call(bus_, WatcherName, WatcherPath, WatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               CallTimeoutMs, cancellable_, &StatusNotifierItem::OnRegistered, Hold(link_));
    }

    static void OnNameAcquired(GDBusConnection*, const gchar*, gpointer held)
    {
        if (StatusNotifierItem* item = ItemOf(held)) {
            item->nameAcquired_ = true;
            item->Register();
        }
    }

    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer held)
    {
        if (StatusNotifierItem* item = ItemOf(held)) {
            item->watcherPresent_ = true;
            item->Register();
        }
    }

    static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer held)
    {
        if (StatusNotifierItem* item = ItemOf(held)) {
            item->watcherPresent_ = false;
            item->registered_ = false;
        }
    }

    static void OnRegistered(GObject* bus, GAsyncResult* result, gpointer held)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (StatusNotifierItem* item = ItemOf(held); item != nullptr && reply != nullptr)
            item->registered_ = true;
        if (reply != nullptr)
            g_variant_unref(reply);
        g_clear_error(&error);
        Release(held);
    }

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer held)
    {
        // Answered first: the host must not wait while a menu is open.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        StatusNotifierItem* item = ItemOf(held);
        if (item == nullptr)
            return;
        const std::string name = method;
        LParam mouse = 0;
        if (name == "Activate")
            mouse = LeftButtonDown;
        else if (name == "ContextMenu")
            mouse = RightButtonDown;
        else if (name == "SecondaryActivate")
            mouse = MiddleButtonDown;
        if (mouse == 0)
            return;
        Point pointer;
        g_variant_get(parameters, "(ii)", &pointer.x, &pointer.y);
        item->ReportMouseLater(mouse, pointer);
    }

    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer held)
    {
        StatusNotifierItem* item = ItemOf(held);
        const std::string name = property;
        if (item == nullptr) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "The item is gone");
            return nullptr;
        }
        const char* program = g_get_prgname() != nullptr ? g_get_prgname() : "";
        const char* title = g_get_application_name() != nullptr ? g_get_application_name() : program;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(program);
        if (name == "Title")
            return g_variant_new_string(title);
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconPixmap")
            return PixmapVariant(item->icon_);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return EmptyPixmaps();
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", EmptyPixmaps(), item->tip_.c_str(), "");
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (name == "Menu")
            return g_variant_new_object_path("/NO_DBUSMENU"); // no exported menu: the host calls ContextMenu
        if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
            name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
        return nullptr;
    }

    GDBusConnection* bus_;
    SharedLink link_;
    GCancellable* cancellable_ = g_cancellable_new();
    std::string busName_;
    guint objectId_ = 0;
    guint ownerId_ = 0;
    guint watchId_ = 0;
    bool nameAcquired_ = false;
    bool watcherPresent_ = false;
    bool registered_ = false;
    GdkPixbuf* icon_ = nullptr;
    std::string tip_;
};

// The session bus's address, unless getting one would mean starting a bus
// (dbus-launch): a desktop with a tray host always has its bus running.
std::string SessionBusAddress()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string found = address != nullptr ? address : "";
    g_free(address);
    if (found.rfind("autolaunch:", 0) == 0)
        found.clear();
    return found;
}

bool HostRegistered(GDBusConnection* bus)
{
    GVariant* reply = g_dbus_connection_call_sync(
        bus, WatcherName, WatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeoutMs, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

} // namespace

GDBusConnection* ConnectToStatusNotifierHost()
{
    const std::string address = SessionBusAddress();
    if (address.empty())
        return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr)
        return nullptr;
    if (!HostRegistered(bus)) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return nullptr;
    }
    return bus;
}

std::unique_ptr<TrayIcon> CreateStatusNotifierItem(GDBusConnection* bus, const NotifyIconData& data)
{
    return std::make_unique<StatusNotifierItem>(bus, data);
}

} // namespace platform::desktop
