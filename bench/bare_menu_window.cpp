// The second floor for start-up figures: a bare gtkmm window with the
// player's five-item menu bar (same items, submenus and shortcuts) above a
// client area of the player's size, built in code.
//
// With --ask ADDRESS it is the third: before its window shows it asks one
// http address and reads the whole reply, as the player must ask its update
// service before its main window shows. The plainest GIO client does it: a
// blocking GSocketClient, the desktop's proxy settings as GIO reads them.
#include <gtkmm/accelgroup.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <gio/gio.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Item {
    const char* caption;
    guint shortcut; // F-key with Ctrl, or 0
};

std::vector<std::unique_ptr<Gtk::Widget>> owned;

template <class Widget, class... Args>
Widget& Make(Args&&... args)
{
    auto widget = std::make_unique<Widget>(std::forward<Args>(args)...);
    Widget& result = *widget;
    owned.push_back(std::move(widget));
    return result;
}

Gtk::MenuItem& AddItem(Gtk::MenuShell& shell, const Glib::RefPtr<Gtk::AccelGroup>& accelerators, const Item& item)
{
    auto& menuItem = Make<Gtk::MenuItem>(item.caption, true);
    if (item.shortcut != 0)
        menuItem.add_accelerator("activate", accelerators, item.shortcut, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
    shell.append(menuItem);
    return menuItem;
}

void AddSubmenu(Gtk::MenuBar& bar, const Glib::RefPtr<Gtk::AccelGroup>& accelerators, const char* caption,
                std::initializer_list<Item> items)
{
    Gtk::MenuItem& top = AddItem(bar, accelerators, {caption, 0});
    auto& menu = Make<Gtk::Menu>();
    menu.set_accel_group(accelerators);
    for (const Item& item : items)
        AddItem(menu, accelerators, item);
    top.set_submenu(menu);
}

// One GET of `address` (http://host:port/path), the reply read to its end
// and dropped. A failure is ignored: the player goes on without its answer.
void Ask(const char* address)
{
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return;
    std::string path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri))
        path += std::string("?") + query;
    const std::string host = std::string(g_uri_get_host(uri)) +
                             (g_uri_get_port(uri) > 0 ? ":" + std::to_string(g_uri_get_port(uri)) : "");
    g_uri_unref(uri);
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 5);
    if (GSocketConnection* connection = g_socket_client_connect_to_uri(client, address, 80, nullptr, nullptr)) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        GIOStream* stream = G_IO_STREAM(connection);
        if (g_output_stream_write_all(g_io_stream_get_output_stream(stream), request.data(), request.size(), nullptr,
                                      nullptr, nullptr)) {
            char buffer[16 * 1024];
            while (g_input_stream_read(g_io_stream_get_input_stream(stream), buffer, sizeof buffer, nullptr,
                                       nullptr) > 0) {
            }
        }
        g_object_unref(connection);
    }
    g_object_unref(client);
}

} // namespace

int main(int argc, char** argv)
{
    Gtk::Main kit(argc, argv);
    const char* askFor = argc == 3 && std::strcmp(argv[1], "--ask") == 0 ? argv[2] : nullptr;
    Gtk::Window window;
    window.set_title("Bare Menu Window");
    window.set_resizable(false);
    auto accelerators = Gtk::AccelGroup::create();
    window.add_accel_group(accelerators);

    Gtk::Box layout(Gtk::ORIENTATION_VERTICAL);
    Gtk::MenuBar bar;
    AddSubmenu(bar, accelerators, "_Player", {{"_Skrýt", GDK_KEY_F1}, {"_Vypnout", GDK_KEY_F4}});
    AddSubmenu(bar, accelerators, "V_yběr radia",
               {{"_Midnight Groove Radio", 0}, {"Radio _Kvelton", 0}, {"Radio _Sorbet", 0}, {"_Hlučné Radio", 0}});
    AddItem(bar, accelerators, {"_Nastavení", GDK_KEY_F2});
    AddSubmenu(bar, accelerators, "N_ápověda", {{"_O programu", GDK_KEY_F3}, {"_Chci vysílat, jak?", GDK_KEY_F5}});
    AddItem(bar, accelerators, {"_Aktualizace", GDK_KEY_F6});
    Gtk::Box client;
    client.set_size_request(490, 252);
    layout.pack_start(bar, Gtk::PACK_SHRINK);
    layout.pack_start(client);
    window.add(layout);
    if (askFor != nullptr)
        Ask(askFor);
    window.show_all();
    kit.run(window);
    return 0;
}
