// The same callbacks, guarded or unable to throw: nothing may be reported.
#include "platform/Callbacks.h"

#include "glib_callbacks.h"

namespace {

gboolean OnTimeout(gpointer) noexcept
{
    // The lambda's own return comes after the raise, yet it is needed: without it the lambda would
    // return void and have no gboolean to give. FALSE also tells GLib to remove the timeout, so it
    // does not run again.
    return platform::GuardCallback<gboolean>(FALSE, [] {
        Fail();
        return FALSE;
    });
}

// Raises nothing: only C calls and arithmetic.
void Unref(gpointer data)
{
    g_object_unref(data);
}

// Only the method call slot is filled; null for the property getter and setter leaves no other
// callback that would need a guard.
const GDBusInterfaceVTable vtable{platform::GuardedCallback<&OnMethod>, nullptr, nullptr, {}};

} // namespace

void Start(GFile* file, GtkWidget* button, GSList* list)
{
    auto compare = [](gconstpointer first, gconstpointer second) -> gint { return first < second ? -1 : 1; };
    list = g_slist_sort(list, compare);
    using platform::GuardedCallback;
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, GuardedCallback<&OnRead>, nullptr);
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, GuardedCallback<&Reader::OnDone>, nullptr);
    g_idle_add(GuardedCallback<&OnIdle>, nullptr);
    g_timeout_add(10, OnTimeout, nullptr);
    g_signal_connect(button, "clicked", G_CALLBACK(GuardedCallback<&OnClicked>), nullptr);
    // The handler's data is an extra reference to the button; Unref gives it back when GLib
    // destroys the closure. The cast is there because GClosureNotify has two parameters and Unref
    // one.
    g_signal_connect_data(button, "clicked", G_CALLBACK(GuardedCallback<&OnClicked>), g_object_ref(button),
                          reinterpret_cast<GClosureNotify>(Unref), G_CONNECT_DEFAULT);
    g_timeout_add(10, [](gpointer) noexcept -> gboolean {
        platform::GuardCallback([] { Fail(); });
        return FALSE;
    }, nullptr);
    // Needs no guard, as it only compares a pointer. With the null data given here it returns
    // FALSE, so the idle source runs once.
    g_idle_add([](gpointer data) -> gboolean { return data != nullptr; }, nullptr);
    (void)vtable;
}
