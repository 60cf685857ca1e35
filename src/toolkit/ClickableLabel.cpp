#include "toolkit/ClickableLabel.h"

#include "toolkit/Guard.h"

#include <gdkmm/cursor.h>
#include <gtkmm/eventbox.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace toolkit {
namespace {

void ShowHandCursor(Gtk::EventBox& box)
{
    box.get_window()->set_cursor(Gdk::Cursor::create(box.get_display(), Gdk::HAND2));
}

bool Inside(const Gtk::Widget& widget, const GdkEventButton& event)
{
    // Event coordinates are relative to the box's own window, which covers
    // exactly its allocation.
    return event.x >= 0 && event.y >= 0 && event.x < widget.get_allocated_width() &&
           event.y < widget.get_allocated_height();
}

} // namespace

void ConnectClick(Gtk::Label& label, std::function<void()> onClick)
{
    auto* box = dynamic_cast<Gtk::EventBox*>(label.get_parent());
    if (box == nullptr || !box->get_visible_window())
        throw std::logic_error(std::string("label ") + gtk_buildable_get_name(GTK_BUILDABLE(label.gobj())) +
                               " is not in an event box with its own window");

    if (box->get_realized())
        ShowHandCursor(*box);
    box->signal_realize().connect(Guarded([box] { ShowHandCursor(*box); }));

    // A click is a press and a release of the left button over the label.
    // The second press of a double click cancels its click, so a double
    // click opens an address once.
    using ButtonHandler = std::function<bool(GdkEventButton*)>;
    auto pressed = std::make_shared<bool>(false);
    box->signal_button_press_event().connect(ButtonHandler(GuardedOr(false, [pressed](GdkEventButton* event) {
        if (event->button == GDK_BUTTON_PRIMARY)
            *pressed = event->type == GDK_BUTTON_PRESS;
        return true;
    })));
    box->signal_button_release_event().connect(
        ButtonHandler(GuardedOr(false, [box, pressed, onClick = std::move(onClick)](GdkEventButton* event) {
            if (event->button != GDK_BUTTON_PRIMARY || !*pressed)
                return true;
            *pressed = false;
            if (Inside(*box, *event))
                onClick();
            return true;
        })));
}

} // namespace toolkit
