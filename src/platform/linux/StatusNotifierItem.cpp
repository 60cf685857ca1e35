// Icons for StatusNotifierItem hosts, over the session bus. An item owns
// /StatusNotifierItem and a bus name of the usual form on the process's
// session-bus connection, registers with the watcher whenever one appears,
// and leaves the host's panel when it gives its name up. Its menu is
// exported beside it (com.canonical.dbusmenu) through libdbusmenu, which
// mirrors the toolkit's menu, follows its captions and activates its items.
// That library is loaded with the first exported menu, once a host has
// answered: without a host (most starts) it stays out of the process.
#include "platform/Callbacks.h"
#include "platform/Utf8.h"
#include "platform/linux/Handles.h"
#include "platform/linux/MessageWindows.h"
#include "platform/linux/TrayIcon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gmodule.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::desktop {
namespace {

constexpr const char* WatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* WatcherPath = "/StatusNotifierWatcher";
constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* ItemPath = "/StatusNotifierItem";
constexpr const char* MenuPath = "/StatusNotifierItem/Menu";
constexpr const char* NoMenuPath = "/NO_DBUSMENU";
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

// The exported-menu library's calls, from the library loaded at first use;
// null members when it could not be loaded.
struct MenuLibrary {
    decltype(&dbusmenu_gtk_parse_menu_structure) parse_menu_structure = nullptr;
    decltype(&dbusmenu_menuitem_foreach) menuitem_foreach = nullptr;
    decltype(&dbusmenu_menuitem_handle_event) menuitem_handle_event = nullptr;
    decltype(&dbusmenu_server_new) server_new = nullptr;
    decltype(&dbusmenu_server_set_root) server_set_root = nullptr;

    bool Loaded() const { return server_set_root != nullptr; }
};

template <class Function>
bool Resolve(GModule* module, const char* name, Function& function)
{
    gpointer symbol = nullptr;
    if (!g_module_symbol(module, name, &symbol) || symbol == nullptr)
        return false;
    function = reinterpret_cast<Function>(symbol);
    return true;
}

// Without the library (or with one that lacks a call) no menu is exported:
// the host then asks for the menu with ContextMenu, and the toolkit's opens.
MenuLibrary LoadMenuLibrary()
{
    // The GTK part needs the GLib part. Both stay loaded: they register types.
    GModule* core = g_module_open("libdbusmenu-glib.so.4", G_MODULE_BIND_LOCAL);
    if (core == nullptr)
        return {};
    GModule* parser = g_module_open("libdbusmenu-gtk3.so.4", G_MODULE_BIND_LOCAL);
    if (parser == nullptr) {
        g_module_close(core);
        return {};
    }
    g_module_make_resident(core);
    g_module_make_resident(parser);
    MenuLibrary found;
    if (!Resolve(parser, "dbusmenu_gtk_parse_menu_structure", found.parse_menu_structure) ||
        !Resolve(core, "dbusmenu_menuitem_foreach", found.menuitem_foreach) ||
        !Resolve(core, "dbusmenu_menuitem_handle_event", found.menuitem_handle_event) ||
        !Resolve(core, "dbusmenu_server_new", found.server_new) ||
        !Resolve(core, "dbusmenu_server_set_root", found.server_set_root))
        return {};
    return found;
}

const MenuLibrary& Menus()
{
    static const MenuLibrary library = LoadMenuLibrary();
    return library;
}

// The connections on which an item owns ItemPath.
std::set<GDBusConnection*>& ConnectionsWithAnItem()
{
    static auto* connections = new std::set<GDBusConnection*>;
    return *connections;
}

// Clicks on exported items that came while messages were held, each item
// once, in the order they came, with a reference each.
std::vector<DbusmenuMenuitem*>& KeptClicks()
{
    static auto* kept = new std::vector<DbusmenuMenuitem*>;
    return *kept;
}

void CarryOutKeptClicks()
{
    std::vector<DbusmenuMenuitem*> kept = std::move(KeptClicks());
    KeptClicks().clear();
    for (DbusmenuMenuitem* item : kept) {
        Menus().menuitem_handle_event(item, DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
        g_object_unref(item);
    }
}

// The exported form of a toolkit menu, made once and kept with the menu: the
// parser ties its items to the menu's items for as long as both live.
// While the hidden windows hold their messages (the start-up's update check),
// a host's click on an exported item does not reach the toolkit's item then:
// the host has already shown its menu and closed it, so the choice is kept
// and carried out once the wait is over. Other events meanwhile are dropped.
gboolean HoldEventWhileHeld(DbusmenuMenuitem* item, const gchar* name, GVariant*, guint, gpointer)
{
    if (!MessagesHeld())
        return FALSE;
    std::vector<DbusmenuMenuitem*>& kept = KeptClicks();
    if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_ACTIVATED) == 0 &&
        std::find(kept.begin(), kept.end(), item) == kept.end()) {
        if (kept.empty())
            AfterHeldMessages(CarryOutKeptClicks);
        kept.push_back(static_cast<DbusmenuMenuitem*>(g_object_ref(item)));
    }
    return TRUE;
}

void HoldEventsOf(DbusmenuMenuitem* item, gpointer)
{
    g_signal_connect(item, "event", G_CALLBACK(GuardedCallback<&HoldEventWhileHeld>), nullptr);
}

DbusmenuMenuitem* ExportedTree(GtkMenu* menu)
{
    static const char* const key = "platform-exported-menu";
    auto* tree = static_cast<DbusmenuMenuitem*>(g_object_get_data(G_OBJECT(menu), key));
    if (tree == nullptr && Menus().Loaded()) {
        tree = Menus().parse_menu_structure(GTK_WIDGET(menu));
        if (tree != nullptr) {
            Menus().menuitem_foreach(tree, GuardedCallback<&HoldEventsOf>, nullptr);
            g_object_set_data_full(G_OBJECT(menu), key, tree, g_object_unref);
        }
    }
    return tree;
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

void ReleaseFromClosure(gpointer held, GClosure*)
{
    Release(held);
}

StatusNotifierItem* ItemOf(gpointer held)
{
    return static_cast<SharedLink*>(held)->get()->item;
}

class StatusNotifierItem final : public TrayIcon {
public:
    // On a connection that is the process's shared one, or else its own
    // (closed with the item, and without a menu).
    StatusNotifierItem(GDBusConnection* bus, bool shared, const NotifyIconData& data)
        : TrayIcon(data), bus_(bus), shared_(shared), link_(std::make_shared<Link>(Link{this}))
    {
        static unsigned lastItem = 0;
        busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++lastItem);
        ShowChanges(data, false);

        static const GDBusInterfaceVTable vtable{
            GuardedCallback<&StatusNotifierItem::OnMethod>,
            GuardedCallback<&StatusNotifierItem::OnGetProperty, &StatusNotifierItem::PropertyFailed>,
            nullptr,
            {}};
        objectId_ = g_dbus_connection_register_object(bus_, ItemPath, ItemInterfaceInfo(), &vtable, Hold(link_),
                                                      GuardedCallback<&Release>, nullptr);
        if (objectId_ != 0)
            ConnectionsWithAnItem().insert(bus_);
        ownerId_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                GuardedCallback<&StatusNotifierItem::OnNameAcquired>, nullptr,
                                                Hold(link_), GuardedCallback<&Release>);
        watchId_ = g_bus_watch_name_on_connection(
            bus_, WatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, GuardedCallback<&StatusNotifierItem::OnWatcherAppeared>,
            GuardedCallback<&StatusNotifierItem::OnWatcherVanished>, Hold(link_), GuardedCallback<&Release>);
    }

    ~StatusNotifierItem() override
    {
        link_->item = nullptr;
        DropMenu();
        g_cancellable_cancel(cancellable_);
        g_bus_unwatch_name(watchId_);
        // Gives the name up at once, and with it the item's place in the
        // host's panel.
        g_bus_unown_name(ownerId_);
        if (objectId_ != 0) {
            g_dbus_connection_unregister_object(bus_, objectId_);
            ConnectionsWithAnItem().erase(bus_);
        }
        if (!shared_)
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        else
            g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_object_unref(cancellable_);
        if (icon_ != nullptr)
            g_object_unref(icon_);
    }

    bool OnScreen() const override { return registered_; }

    void SetMenu(MenuHandle handle) override
    {
        GtkWidget* widget = reinterpret_cast<GtkWidget*>(handle);
        GtkMenu* menu = widget != nullptr && GTK_IS_MENU(widget) ? GTK_MENU(widget) : nullptr;
        if (menu == menu_)
            return;
        DropMenu();
        if (menu == nullptr || !shared_)
            return;
        DbusmenuMenuitem* tree = ExportedTree(menu);
        if (tree == nullptr)
            return;
        menu_ = menu;
        // A menu destroyed while exported leaves the bus before its items go.
        menuDestroyedId_ =
            g_signal_connect_data(menu_, "destroy", G_CALLBACK(GuardedCallback<&StatusNotifierItem::OnMenuDestroyed>),
                                  Hold(link_), GuardedCallback<&ReleaseFromClosure>, G_CONNECT_DEFAULT);
        menuServer_ = Menus().server_new(MenuPath);
        // The server takes over a reference of the tree; the menu keeps its own.
        Menus().server_set_root(menuServer_, static_cast<DbusmenuMenuitem*>(g_object_ref(tree)));
    }

protected:
    void ShowChanges(const NotifyIconData& data) override { ShowChanges(data, true); }

private:
    void DropMenu()
    {
        if (menu_ == nullptr)
            return;
        g_signal_handler_disconnect(menu_, menuDestroyedId_);
        menuDestroyedId_ = 0;
        g_clear_object(&menuServer_);
        menu_ = nullptr;
    }

    static void OnMenuDestroyed(GtkWidget*, gpointer held)
    {
        if (StatusNotifierItem* item = ItemOf(held))
            item->DropMenu();
    }

    void ShowChanges(const NotifyIconData& data, bool announce)
    {
        if (data.uFlags & NotifyIconField) {
            GdkPixbuf* icon = ShownPixbufOf(data.hIcon);
            if (icon != nullptr)
                g_object_ref(icon);
            if (icon_ != nullptr)
                g_object_unref(icon_);
            icon_ = icon;
            if (announce)
                Announce("NewIcon");
        }
        if (data.uFlags & NotifyTipField) {
            tip_ = utf8::Repaired(data.szTip);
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
                               CallTimeoutMs, cancellable_, GuardedCallback<&StatusNotifierItem::OnRegistered>,
                               Hold(link_));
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
            item->ReportOnScreen(false);
        }
    }

    static void OnRegistered(GObject* bus, GAsyncResult* result, gpointer held)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (StatusNotifierItem* item = ItemOf(held); item != nullptr && reply != nullptr) {
            item->registered_ = true;
            item->ReportOnScreen(true);
        }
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
        if (name == "Menu") // without an exported menu the host calls ContextMenu
            return g_variant_new_object_path(item->menuServer_ != nullptr ? MenuPath : NoMenuPath);
        if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
            name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
        return nullptr;
    }

    // GDBus wants an error with every null value.
    static GVariant* PropertyFailed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) noexcept
    {
        if (error != nullptr && *error == nullptr)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "The property %s could not be read", property);
        return nullptr;
    }

    GDBusConnection* bus_;
    bool shared_;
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
    GtkMenu* menu_ = nullptr;
    gulong menuDestroyedId_ = 0;
    DbusmenuServer* menuServer_ = nullptr;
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

// The answer of the watcher's IsStatusNotifierHostRegistered property; false
// for an error, or no reply.
bool HostRegisteredIn(GVariant* reply)
{
    if (reply == nullptr)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

GDBusConnection* OwnConnection(const std::string& address)
{
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

} // namespace

struct HostQuery::State {
    HostAnswer answer; // emptied when the query is dropped
    GCancellable* cancellable = g_cancellable_new();
    ~State() { g_object_unref(cancellable); }
};

namespace {

using SharedState = std::shared_ptr<HostQuery::State>;

// Hands `bus` (a reference, or null) to the asker, or lets it go when the
// asker is gone.
void Answer(const SharedState& state, GDBusConnection* bus)
{
    HostAnswer answer = std::move(state->answer);
    state->answer = nullptr;
    if (answer)
        answer(bus);
    else if (bus != nullptr)
        g_object_unref(bus);
}

void OnHostReply(GObject* bus, GAsyncResult* result, gpointer held)
{
    std::unique_ptr<SharedState> state(static_cast<SharedState*>(held));
    auto* connection = G_DBUS_CONNECTION(bus);
    if (HostRegisteredIn(g_dbus_connection_call_finish(connection, result, nullptr))) {
        Answer(*state, connection);
        return;
    }
    g_object_unref(connection);
    Answer(*state, nullptr);
}

void OnBus(GObject*, GAsyncResult* result, gpointer held)
{
    std::unique_ptr<SharedState> state(static_cast<SharedState*>(held));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr || !(*state)->answer) {
        Answer(*state, bus);
        return;
    }
    // A session bus that goes away takes the icon with it, not the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    if (g_dbus_connection_is_closed(bus)) {
        g_object_unref(bus);
        Answer(*state, nullptr);
        return;
    }
    GCancellable* cancellable = (*state)->cancellable;
    g_dbus_connection_call(bus, WatcherName, WatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", WatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeoutMs, cancellable, GuardedCallback<&OnHostReply>,
                           state.release());
}

} // namespace

HostQuery::HostQuery(HostAnswer answer) : state_(std::make_shared<State>())
{
    state_->answer = std::move(answer);
    if (SessionBusAddress().empty()) {
        Answer(state_, nullptr);
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable, GuardedCallback<&OnBus>, new SharedState(state_));
}

HostQuery::~HostQuery()
{
    state_->answer = nullptr;
    g_cancellable_cancel(state_->cancellable);
}

std::unique_ptr<TrayIcon> CreateStatusNotifierItem(GDBusConnection* bus, const NotifyIconData& data)
{
    if (ConnectionsWithAnItem().count(bus) == 0)
        return std::make_unique<StatusNotifierItem>(bus, true, data);
    // A second icon of the process: ItemPath is taken on the shared
    // connection, so it gets a connection of its own, where the menu library
    // cannot serve its menu (it serves on the shared connection only).
    g_object_unref(bus);
    if (GDBusConnection* own = OwnConnection(SessionBusAddress()))
        return std::make_unique<StatusNotifierItem>(own, false, data);
    return CreateStatusIcon(data);
}

} // namespace platform::desktop
