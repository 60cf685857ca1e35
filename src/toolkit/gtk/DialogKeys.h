#pragma once

#include <gtkmm/window.h>

namespace toolkit {

// Escape closes the window as its close box does (a dialog is only hidden).
void CloseOnEscape(Gtk::Window& window);

} // namespace toolkit
