#pragma once

namespace Gtk {
class Window;
}

namespace toolkit::gtk {

// Moves `window` to (left, top) as laid out; when it is first shown, a
// window that would not fit there is moved inside the work area of the
// monitor at that point. Positions are in the desktop's scaled pixels, as
// every GTK position is.
void PlaceAsLaidOut(Gtk::Window& window, int left, int top);

} // namespace toolkit::gtk
