#include "toolkit/gtk/MessageBoxes.h"

#include "toolkit/Guard.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace toolkit {
namespace {

#ifdef GDK_WINDOWING_X11
// The X server's clock: a stamp the window manager accepts as "now", where
// the start-up's missing user event would leave the box behind other windows.
guint32 ServerTime(Gtk::Window& window)
{
    GdkWindow* gdkWindow = window.get_window() ? window.get_window()->gobj() : nullptr;
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow))
        return GDK_CURRENT_TIME;
    return gdk_x11_get_server_time(gdkWindow);
}
#endif

} // namespace

void AddErrorIcon(Gtk::MessageDialog& box)
{
    // The message area sits in a row that GTK keeps for the type's image.
    auto* row = dynamic_cast<Gtk::Box*>(box.get_message_area()->get_parent());
    if (row == nullptr)
        return;
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
    icon->set_halign(Gtk::ALIGN_CENTER);
    icon->set_valign(Gtk::ALIGN_START);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    row->reorder_child(*icon, 0);
    icon->show();
}

void PlaceMessageBox(Gtk::Window& box, Gtk::Window* owner)
{
    if (owner != nullptr) {
        box.set_transient_for(*owner);
        box.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
        return;
    }
    box.unset_transient_for();
    box.set_position(Gtk::WIN_POS_CENTER);
    box.set_skip_taskbar_hint(false);
    box.set_icon_list(Gtk::Window::get_default_icon_list());
#ifdef GDK_WINDOWING_X11
    // Focus-stealing prevention judges a new window by its user time.
    box.signal_realize().connect(Guarded([&box] {
        GdkWindow* gdkWindow = box.get_window()->gobj();
        if (GDK_IS_X11_WINDOW(gdkWindow))
            gdk_x11_window_set_user_time(gdkWindow, ServerTime(box));
    }));
    box.signal_map().connect(Guarded([&box] { box.present(ServerTime(box)); }));
#endif
}

} // namespace toolkit
