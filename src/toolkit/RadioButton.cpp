#include "toolkit/RadioButton.h"

#include "toolkit/Guard.h"

#include <gdkmm/cursor.h>
#include <gdkmm/window.h>

#include <stdexcept>

namespace toolkit {
namespace {

constexpr const char* NoSelectionKey = "kalmeo-no-selection";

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
        g_object_set_data_full(owner, NoSelectionKey, button, DestroyNoSelection);
    }
    return button;
}

Gtk::Container& GroupOf(Gtk::RadioButton& button)
{
    Gtk::Container* container = button.get_parent();
    if (container == nullptr)
        throw std::logic_error(std::string("radio button ") + gtk_buildable_get_name(GTK_BUILDABLE(button.gobj())) + " outside a container");
    return *container;
}

} // namespace

TRadioButton::TRadioButton(Gtk::RadioButton& button) : button_(button), noSelection_(NoSelectionOf(GroupOf(button)))
{
    // Joining clears the button, whatever the layout selected.
    gtk_radio_button_join_group(button_.gobj(), noSelection_);

    toggled_ = button_.signal_toggled().connect(Guarded([this] {
        if (!quiet_ && button_.get_active() && OnClick)
            OnClick();
    }));
    // The second press of a double click; its release then clicks the
    // button that the first click selected, which does nothing.
    auto doubleClick = GuardedOr(false, [this](GdkEventButton* event) {
        if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && OnDblClick)
            OnDblClick();
        return false;
    });
    pressed_ = button_.signal_button_press_event().connect(
        [doubleClick](GdkEventButton* event) -> bool { return doubleClick(event); }, false);
    realized_ = button_.signal_realize().connect([this] { ApplyCursor(); }, true);
}

TRadioButton::~TRadioButton()
{
    toggled_.disconnect();
    pressed_.disconnect();
    realized_.disconnect();
}

bool TRadioButton::Checked() const
{
    return button_.get_active();
}

void TRadioButton::SetChecked(bool checked)
{
    if (checked == Checked())
        return;
    quiet_ = true;
    if (checked)
        button_.set_active(true);
    else
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(noSelection_), true);
    quiet_ = false;
    if (checked && OnClick)
        OnClick();
}

void TRadioButton::SetCursor(const char* cursorName)
{
    cursorName_ = cursorName;
    if (button_.get_realized())
        ApplyCursor();
}

void TRadioButton::ApplyCursor()
{
    // The button takes its pointer events on a window of its own.
    Glib::RefPtr<Gdk::Window> events = button_.get_event_window();
    if (cursorName_ != nullptr && events)
        events->set_cursor(Gdk::Cursor::create(button_.get_display(), cursorName_));
}

} // namespace toolkit
