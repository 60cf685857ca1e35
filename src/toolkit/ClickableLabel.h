#pragma once

#include <gtkmm/label.h>

#include <functional>

namespace toolkit {

// Lets a label of a stored layout take clicks, as a label with a click
// handler and the hand cursor: the pointer turns into a hand over it, and
// `onClick` runs (under the default error handler) when the left button is
// pressed and released over it; a double click counts once. The label must
// sit in an event box of the layout with a window of its own (the default):
// a bare label has no window to get the pointer's events or show a cursor.
void ConnectClick(Gtk::Label& label, std::function<void()> onClick);

} // namespace toolkit
