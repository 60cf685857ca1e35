#pragma once

#include "platform/NotificationArea.h"
#include "toolkit/Component.h"

#include <gtkmm/menu.h>

namespace toolkit {

// A menu of a stored layout that opens at a point of the screen.
class TPopupMenu : public TComponent {
public:
    // A popup without a menu opens nothing.
    explicit TPopupMenu(Gtk::Menu* menu) : menu_(menu) {}

    // Opens the menu with its top-left corner at the screen point (X, Y) and
    // returns when it has closed; a chosen item's handler has run by then.
    virtual void Popup(int X, int Y);

    Gtk::Menu* Menu() const { return menu_; }
    // The menu for the platform layer, which shows it where a tray draws
    // menus itself; none without a menu.
    virtual platform::MenuHandle Handle() const;

private:
    Gtk::Menu* menu_;
};

} // namespace toolkit
