#include "toolkit/PopupMenu.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/Native.h"

#include "platform/linux/Handles.h"

#include <glibmm/main.h>
#include <gtkmm/menu.h>

namespace toolkit {

TPopupMenu::TPopupMenu(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

void TPopupMenu::Connect()
{
    if (dynamic_cast<Gtk::Menu*>(&gtk::WidgetOf(*this)) == nullptr)
        throw std::logic_error("control " + Name() + " is no menu");
}

TPopupMenu::TPopupMenu(MadeByBackend, NativeHandle menu) : TControl("", menu) {}

std::unique_ptr<TPopupMenu> TPopupMenu::ForMenu(NativeHandle menu)
{
    return std::unique_ptr<TPopupMenu>(new TPopupMenu(MadeByBackend{}, menu));
}

void TPopupMenu::Popup(int X, int Y)
{
    if (Native() == nullptr || Application->Terminated())
        return;
    auto& menu = gtk::WidgetOf<Gtk::Menu>(*this);
    // Placed against the root window, so it opens at the point whether or not
    // any of the program's windows is on screen.
    GdkWindow* root = gdk_screen_get_root_window(menu.get_screen()->gobj());
    const GdkRectangle point{X, Y, 1, 1};
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    sigc::connection closed = menu.signal_deactivate().connect([loop] { loop->quit(); });
    // Pressed from a tray, the menu takes that press's pointer grab; opened
    // on a host's request it grabs the pointer itself.
    gtk_menu_popup_at_rect(menu.gobj(), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    // Ended by the application's end too, as a modal window is.
    if (menu.get_visible())
        Application->Backend().RunNested(loop, [&menu] { menu.deactivate(); });
    closed.disconnect();
}

platform::MenuHandle TPopupMenu::Handle() const
{
    if (Native() == nullptr)
        return nullptr;
    return platform::desktop::MenuHandleOf(reinterpret_cast<GtkMenu*>(Native()));
}

} // namespace toolkit
