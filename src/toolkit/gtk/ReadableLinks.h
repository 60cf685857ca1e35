#pragma once

namespace Gtk {
class Label;
}

namespace toolkit::gtk {

// Keeps the label's text readable on the background its theme draws under
// it, now and after every change of the theme: the colour the layouts give
// it where that reads (4.5:1), else ReadableOn's.
void KeepReadable(Gtk::Label& label);

} // namespace toolkit::gtk
