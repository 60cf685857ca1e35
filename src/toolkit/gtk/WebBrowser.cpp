#include "toolkit/WebBrowser.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/DownloadRefusal.h"
#include "toolkit/gtk/Native.h"
#include "toolkit/gtk/WebEngine.h"

#include "platform/Callbacks.h"
#include "platform/Shell.h"

#include <gtkmm/box.h>

#include <optional>
#include <string>

namespace toolkit {
namespace {

// Creating a view opens a GL display in this process, which maps Mesa's
// software renderer and LLVM (some 50 MB) although this process never draws
// with GL: the page is drawn in the web process, without acceleration. With
// no GL vendor listed while the view is created, that display fails quietly;
// the web process starts later with the environment as it was.
class GlVendorsHidden {
public:
    GlVendorsHidden()
    {
        if (const gchar* value = g_getenv(Variable))
            saved_ = value;
        g_setenv(Variable, "/nonexistent", TRUE);
    }
    ~GlVendorsHidden()
    {
        if (saved_)
            g_setenv(Variable, saved_->c_str(), TRUE);
        else
            g_unsetenv(Variable);
    }
    GlVendorsHidden(const GlVendorsHidden&) = delete;
    GlVendorsHidden& operator=(const GlVendorsHidden&) = delete;

private:
    static constexpr const char* Variable = "__EGL_VENDOR_LIBRARY_FILENAMES";
    std::optional<std::string> saved_;
};

// Pages that ask for a new window get the user's own browser instead.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const gtk::WebEngine& engine = gtk::LoadWebEngine();
    auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
    WebKitNavigationAction* action = engine.navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = engine.navigation_action_get_request(action);
    engine.policy_decision_ignore(decision);
    if (const gchar* uri = engine.uri_request_get_uri(request); uri != nullptr && *uri != '\0')
        platform::OpenAddress(uri);
    return TRUE;
}

WebKitWebView* ViewOf(NativeHandle view)
{
    return reinterpret_cast<WebKitWebView*>(view);
}

} // namespace

TWebBrowser::TWebBrowser(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() != nullptr && dynamic_cast<Gtk::Box*>(&gtk::WidgetOf(*this)) == nullptr)
        throw std::logic_error("control " + Name + " is no place for a browser");
}

TWebBrowser::~TWebBrowser() // the view belongs to the host box
{
    if (pending_ != 0)
        g_source_remove(pending_);
}

void TWebBrowser::CreateView()
{
    const gtk::WebEngine& engine = gtk::LoadWebEngine();
    const TBrowserOptions& options = Application->Identity().browser;
    WebKitWebsitePolicies* policies = engine.website_policies_new_with_policies(
        "autoplay", options.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    GtkWidget* widget = nullptr;
    {
        GlVendorsHidden noGlHere;
        widget = GTK_WIDGET(g_object_new(engine.web_view_get_type(), "website-policies", policies, nullptr));
    }
    g_object_unref(policies);
    WebKitWebView* view = reinterpret_cast<WebKitWebView*>(widget);
    view_ = reinterpret_cast<NativeHandle>(widget);

    WebKitSettings* settings = engine.web_view_get_settings(view);
    if (options.autoplay)
        engine.settings_set_media_playback_requires_user_gesture(settings, FALSE);
    engine.settings_set_hardware_acceleration_policy(settings, options.hardwareAcceleration
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    engine.web_context_set_cache_model(engine.web_view_get_context(view),
                                       options.cacheModel == TBrowserOptions::TCacheModel::DocumentViewer
                                           ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                           : WEBKIT_CACHE_MODEL_WEB_BROWSER);

    g_signal_connect(view, "decide-policy", G_CALLBACK(platform::GuardedCallback<&OnDecidePolicy>), nullptr);
    gtk::RefuseDownloads(engine.web_view_get_context(view));
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk::WidgetOf(*this).gobj()), widget);
    gtk_widget_show(widget);
}

void TWebBrowser::Prepare()
{
    if (Native() == nullptr || (view_ != nullptr && pending_ == 0))
        return;
    if (view_ == nullptr) {
        CreateView();
        // An empty page brings the engine's processes fully up while the user
        // is still choosing; the browser stays hidden meanwhile.
        gtk::LoadWebEngine().web_view_load_uri(ViewOf(view_), "about:blank");
    }
    if (pending_ != 0)
        g_source_remove(pending_);
    pending_ = 0;
    if (const unsigned seconds = Application->Identity().browser.unusedEngineSeconds; seconds > 0)
        pending_ = g_timeout_add_seconds(seconds, platform::GuardedCallback<&TWebBrowser::LetGoUnused>, this);
}

void TWebBrowser::PrepareOnceShown()
{
    if (Native() == nullptr || view_ != nullptr)
        return;
    GtkWidget* window = gtk_widget_get_toplevel(gtk::WidgetOf(*this).gobj());
    g_signal_connect(window, "map-event", G_CALLBACK(platform::GuardedCallback<&TWebBrowser::OnWindowMapped>), this);
}

// After the map, so that the window is drawn first; the engine's processes
// then start on other cores.
int TWebBrowser::OnWindowMapped(void* window, void*, void* data)
{
    auto* browser = static_cast<TWebBrowser*>(data);
    g_signal_handlers_disconnect_by_data(window, browser);
    if (browser->view_ == nullptr && browser->pending_ == 0)
        browser->pending_ = g_idle_add_full(G_PRIORITY_LOW, platform::GuardedCallback<&TWebBrowser::PrepareNow>,
                                            browser, nullptr);
    return FALSE;
}

int TWebBrowser::PrepareNow(void* data)
{
    auto* browser = static_cast<TWebBrowser*>(data);
    browser->pending_ = 0;
    browser->Prepare();
    return G_SOURCE_REMOVE;
}

// The view's page closes with it, and with its last page the web process
// ends; the next Prepare or Navigate starts another.
int TWebBrowser::LetGoUnused(void* data)
{
    auto* browser = static_cast<TWebBrowser*>(data);
    browser->pending_ = 0;
    gtk_widget_destroy(GTK_WIDGET(ViewOf(browser->view_)));
    browser->view_ = nullptr;
    return G_SOURCE_REMOVE;
}

void TWebBrowser::Navigate(const std::string& URL)
{
    if (Native() == nullptr)
        return;
    if (pending_ != 0)
        g_source_remove(pending_);
    pending_ = 0;
    if (view_ == nullptr)
        CreateView();
    gtk::LoadWebEngine().web_view_load_uri(ViewOf(view_), URL.c_str());
}

} // namespace toolkit
