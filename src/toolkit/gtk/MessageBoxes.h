#pragma once

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

namespace toolkit {

// GTK 3 no longer draws an icon for a message box's type: the error box gets
// the icon theme's "dialog-error" at message-box size beside its text.
void AddErrorIcon(Gtk::MessageDialog& box);

// Where a box goes on screen. With `owner` (a window of the program that is on
// screen) it stays transient for it, centred on it. Without one nothing else
// shows that the program waits, so the box gets a taskbar entry of its own
// with the application icon and comes to the front when it appears.
void PlaceMessageBox(Gtk::Window& box, Gtk::Window* owner);

} // namespace toolkit
