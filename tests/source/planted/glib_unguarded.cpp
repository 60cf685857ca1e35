// Callbacks handed to GLib, GIO, GTK and GDBus whose exceptions would cross
// into C; every line marked "unguarded" must be reported.
#include "glib_callbacks.h"

namespace {

// noexcept does not guard: the program would end instead.
gboolean OnTimeout(gpointer) noexcept
{
    Fail();
    return FALSE;
}

const GDBusInterfaceVTable vtable{OnMethod, nullptr, nullptr, {}}; // unguarded

} // namespace

void Start(GFile* file, GtkWidget* button, GCallback unknown, GSList* list)
{
    auto compare = [](gconstpointer, gconstpointer) -> gint {
        Fail();
        return 0;
    };
    list = g_slist_sort(list, compare); // unguarded
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, OnRead, nullptr); // unguarded
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, &Reader::OnDone, nullptr); // unguarded
    g_idle_add(OnIdle, nullptr); // unguarded
    g_timeout_add(10, OnTimeout, nullptr); // unguarded
    g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), nullptr); // unguarded
    g_timeout_add(10, [](gpointer) -> gboolean { Fail(); return FALSE; }, nullptr); // unguarded
    g_signal_connect(button, "destroy", unknown, nullptr); // unguarded
    (void)vtable;
}
