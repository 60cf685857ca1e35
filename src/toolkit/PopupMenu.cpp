#include "toolkit/PopupMenu.h"

#include "toolkit/Application.h"

#include <glibmm/main.h>

namespace toolkit {

platform::MenuHandle TPopupMenu::Handle() const
{
    return menu_ != nullptr ? reinterpret_cast<platform::MenuHandle>(menu_->gobj()) : nullptr;
}

void TPopupMenu::Popup(int X, int Y)
{
    if (menu_ == nullptr || Application->Terminated())
        return;
    // Placed against the root window, so it opens at the point whether or not
    // any of the program's windows is on screen.
    GdkWindow* root = gdk_screen_get_root_window(menu_->get_screen()->gobj());
    const GdkRectangle point{X, Y, 1, 1};
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    sigc::connection closed = menu_->signal_deactivate().connect([loop] { loop->quit(); });
    // Pressed from a tray, the menu takes that press's pointer grab; opened
    // on a host's request it grabs the pointer itself.
    gtk_menu_popup_at_rect(menu_->gobj(), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    if (menu_->get_visible())
        loop->run();
    closed.disconnect();
}

} // namespace toolkit
