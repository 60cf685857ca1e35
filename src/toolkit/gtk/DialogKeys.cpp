#include "toolkit/gtk/DialogKeys.h"

#include "platform/Callbacks.h"

namespace toolkit {
namespace {

// Before the window's own key handling, so that no control takes it first.
gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer)
{
    if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0)
        return FALSE;
    gtk_window_close(GTK_WINDOW(widget));
    return TRUE;
}

} // namespace

void CloseOnEscape(Gtk::Window& window)
{
    g_signal_connect(window.gobj(), "key-press-event", G_CALLBACK(platform::GuardedCallback<&OnKeyPress>), nullptr);
}

} // namespace toolkit
