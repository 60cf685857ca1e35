// Callbacks for GLib, GIO, GTK and GDBus that raise, as the planted sources
// hand them over (guarded or not).
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <stdexcept>
#include <string>

namespace {

void Fail()
{
    throw std::runtime_error("failed");
}

void OnRead(GObject*, GAsyncResult*, gpointer)
{
    Fail();
}

gboolean OnIdle(gpointer)
{
    std::string text("allocates");
    return text.empty();
}

void OnClicked(GtkWidget*, gpointer)
{
    Fail();
}

void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              GDBusMethodInvocation*, gpointer)
{
    Fail();
}

struct Reader {
    static void OnDone(GObject*, GAsyncResult*, gpointer) { Fail(); }
};

} // namespace
