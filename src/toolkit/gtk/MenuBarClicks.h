#pragma once

#include <gtkmm/menubar.h>

namespace toolkit {

// One click on a menu-bar item without a submenu acts, as in every menu bar
// users know. GTK ignores a release that follows the press within half a
// second on such an item, so a person's click only highlights it.
void ActOnSingleClick(Gtk::MenuBar& menuBar);

} // namespace toolkit
