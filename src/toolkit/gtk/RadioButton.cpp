#include "toolkit/RadioButton.h"

#include "toolkit/gtk/Native.h"

#include "platform/Callbacks.h"

#include <gdkmm/cursor.h>
#include <gdkmm/window.h>
#include <gtkmm/radiobutton.h>

#include <stdexcept>

namespace toolkit {
namespace {

constexpr const char* NoSelectionKey = "toolkit-no-selection";

void DestroyNoSelection(gpointer button)
{
    gtk_widget_destroy(GTK_WIDGET(button));
    g_object_unref(button);
}

// A GTK radio group always has one button active. Each container's group
// gets a member of its own that is never shown: while it is the active one,
// no button of the group is selected.
GtkRadioButton* NoSelectionOf(Gtk::Container& container)
{
    GObject* owner = G_OBJECT(container.gobj());
    auto* button = static_cast<GtkRadioButton*>(g_object_get_data(owner, NoSelectionKey));
    if (button == nullptr) {
        button = GTK_RADIO_BUTTON(gtk_radio_button_new(nullptr));
        g_object_ref_sink(button);
        g_object_set_data_full(owner, NoSelectionKey, button, platform::GuardedCallback<&DestroyNoSelection>);
    }
    return button;
}

Gtk::RadioButton& ButtonOf(const TRadioButton& control)
{
    if (auto* button = dynamic_cast<Gtk::RadioButton*>(&gtk::WidgetOf(control)))
        return *button;
    throw std::logic_error("control " + control.Name() + " is no radio button");
}

Gtk::Container& GroupOf(const TRadioButton& control)
{
    Gtk::Container* container = ButtonOf(control).get_parent();
    if (container == nullptr)
        throw std::logic_error("radio button " + control.Name() + " outside a container");
    return *container;
}

} // namespace

void TRadioButton::Connect()
{
    Gtk::RadioButton& button = ButtonOf(*this);
    // Joining clears the button, whatever the layout selected.
    gtk_radio_button_join_group(button.gobj(), NoSelectionOf(GroupOf(*this)));

    // GTK selects the button the user clicked or moved to; the selection
    // the toolkit sets itself is already so here.
    Listening().Add(button.signal_toggled().connect([this, &button] {
        if (button.get_active() && !Checked())
            Click();
    }));
    // The second press of a double click; its release then clicks the
    // button that the first click selected, which does nothing.
    Listening().Add(button.signal_button_press_event().connect(
        [this](GdkEventButton* event) {
            if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
                DblClick();
            return false;
        },
        false));
    Listening().Add(button.signal_realize().connect([this] { ShowCursor(); }, true));
}

const void* TRadioButton::Group() const
{
    return &GroupOf(*this);
}

void TRadioButton::ShowCaption(const std::string& Value)
{
    ButtonOf(*this).set_label(Value);
}

std::string TRadioButton::ShownCaption() const
{
    return ButtonOf(*this).get_label();
}

void TRadioButton::ShowChecked(bool Value)
{
    Gtk::RadioButton& button = ButtonOf(*this);
    if (Value)
        button.set_active(true);
    else if (button.get_active())
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(NoSelectionOf(GroupOf(*this))), true);
}

void TRadioButton::ShowCursor()
{
    Gtk::RadioButton& button = ButtonOf(*this);
    // The button takes its pointer events on a window of its own, made when
    // it is realized.
    Glib::RefPtr<Gdk::Window> events = button.get_event_window();
    if (cursor_ == TCursor::crHandPoint && events)
        events->set_cursor(Gdk::Cursor::create(button.get_display(), "pointer"));
}

} // namespace toolkit
