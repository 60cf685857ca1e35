#include "toolkit/gtk/DownloadRefusal.h"

#include "toolkit/gtk/WebEngine.h"

#include "platform/Callbacks.h"

namespace toolkit::gtk {
namespace {

// The destination is asked for only once the response is in; a download
// that got that far is cancelled here, and the default handler, which would
// pick the user's download folder, never runs.
gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer engine)
{
    static_cast<const WebEngine*>(engine)->download_cancel(download);
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer engine)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(platform::GuardedCallback<&OnDecideDestination>),
                     engine);
    static_cast<const WebEngine*>(engine)->download_cancel(download);
}

} // namespace

void RefuseDownloads(WebKitWebContext* context)
{
    // The context is shared by every view; one handler is enough.
    if (g_object_get_data(G_OBJECT(context), "refuses-downloads") != nullptr)
        return;
    g_object_set_data(G_OBJECT(context), "refuses-downloads", GINT_TO_POINTER(1));
    const WebEngine& engine = LoadWebEngine();
    g_signal_connect(context, "download-started", G_CALLBACK(platform::GuardedCallback<&OnDownloadStarted>),
                     const_cast<WebEngine*>(&engine));
}

} // namespace toolkit::gtk
