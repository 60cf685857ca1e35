#include "toolkit/gtk/MenuBarClicks.h"

#include "platform/Callbacks.h"

namespace toolkit {
namespace {

// Runs before the menu bar's own release handling.
gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer)
{
    GtkMenuShell* shell = GTK_MENU_SHELL(widget);
    GtkWidget* item = gtk_menu_shell_get_selected_item(shell);
    // Only the item pressed, released over it; items with a submenu keep
    // GTK's press-opens, release-picks behaviour.
    if (item == nullptr || !GTK_IS_MENU_ITEM(item) || gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) != nullptr)
        return FALSE;
    if (gtk_get_event_widget(reinterpret_cast<GdkEvent*>(event)) != item || !gtk_widget_is_sensitive(item))
        return FALSE;
    gtk_menu_shell_activate_item(shell, item, TRUE);
    return TRUE;
}

} // namespace

void ActOnSingleClick(Gtk::MenuBar& menuBar)
{
    g_signal_connect(menuBar.gobj(), "button-release-event", G_CALLBACK(platform::GuardedCallback<&OnRelease>),
                     nullptr);
}

} // namespace toolkit
