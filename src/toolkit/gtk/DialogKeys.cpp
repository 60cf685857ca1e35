/*
 * Puts two key handlers on a window: one acts only while a radio button has the focus, the other
 * only on Escape, and both let other keys through to GTK's own handling.
 */
#include "toolkit/gtk/DialogKeys.h"

#include "platform/Callbacks.h"

namespace toolkit {
namespace {

gboolean OnArrow(GtkWidget* widget, GdkEventKey* event, gpointer)
{
    // Caps Lock and Num Lock are outside this mask, so they don't disable the arrows.
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0)
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus == nullptr || !GTK_IS_RADIO_BUTTON(focus))
        return FALSE;
    switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        // The key counts as handled even if the focus can't move, so GTK doesn't act on it as
        // well.
        gtk_widget_child_focus(focus, GTK_DIR_UP);
        return TRUE;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        gtk_widget_child_focus(focus, GTK_DIR_DOWN);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void MoveInGroupsWithEveryArrow(Gtk::Window& window)
{
    g_signal_connect(window.gobj(), "key-press-event", G_CALLBACK(platform::GuardedCallback<&OnArrow>), nullptr);
}

void CloseOnEscape(Gtk::Window& window, std::function<bool()> closes)
{
    // Before the window's own key handling, so that no control takes it first.
    window.signal_key_press_event().connect(
        [&window, closes = std::move(closes)](GdkEventKey* event) {
            // closes() is asked at each plain Escape, not once at connection.
            if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0 ||
                !closes())
                return false;
            window.close();
            return true;
        },
        false);
}

} // namespace toolkit
