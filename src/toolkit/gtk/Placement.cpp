#include "toolkit/gtk/Placement.h"

#include "toolkit/Placement.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <memory>

namespace toolkit::gtk {
namespace {

void KeepInWorkArea(Gtk::Window& window, int left, int top)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return;
    // Its size as it will show: the laid-out size, or what its content needs.
    Gtk::Requisition minimum, natural;
    window.get_preferred_size(minimum, natural);
    int width = 0, height = 0;
    window.get_default_size(width, height);
    TScreenRect laidOut{left, top, std::max(width, natural.width), std::max(height, natural.height)};
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, left, top);
    if (monitor == nullptr)
        return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const TScreenRect placed = KeptInside(laidOut, TScreenRect{area.x, area.y, area.width, area.height});
    window.move(placed.left, placed.top);
}

} // namespace

void PlaceAsLaidOut(Gtk::Window& window, int left, int top)
{
    window.move(left, top);
    // Sized and placed only once its content is final: at the first show,
    // before the window is mapped.
    auto once = std::make_shared<sigc::connection>();
    *once = window.signal_show().connect(
        [&window, left, top, once] {
            once->disconnect();
            KeepInWorkArea(window, left, top);
        },
        false);
}

} // namespace toolkit::gtk
