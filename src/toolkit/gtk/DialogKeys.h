#pragma once

#include <gtkmm/window.h>

#include <functional>

namespace toolkit {

// Escape closes the window as its close box does (a dialog is only hidden)
// while `closes` says so; with Shift, Ctrl or Alt it does nothing.
void CloseOnEscape(Gtk::Window& window, std::function<bool()> closes);

// Left and Right move within a radio group as Up and Down do, selecting as
// they move: GTK would pick the button on the side, where a group stacked
// top to bottom has none.
void MoveInGroupsWithEveryArrow(Gtk::Window& window);

} // namespace toolkit
