#include "toolkit/WebBrowser.h"

#include "toolkit/DownloadRefusal.h"
#include "toolkit/WebEngine.h"
#include "platform/Shell.h"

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
    const WebEngine& engine = LoadWebEngine();
    auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
    WebKitNavigationAction* action = engine.navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = engine.navigation_action_get_request(action);
    if (const gchar* uri = engine.uri_request_get_uri(request); uri != nullptr && *uri != '\0')
        platform::OpenAddress(uri);
    engine.policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

TWebBrowser::TWebBrowser(Gtk::Box& host) : host_(host) {}

TWebBrowser::~TWebBrowser() = default; // the view belongs to the host box

void TWebBrowser::SetVisible(bool visible)
{
    host_.set_visible(visible);
}

bool TWebBrowser::Visible() const
{
    return host_.get_visible();
}

void TWebBrowser::CreateView()
{
    const WebEngine& engine = LoadWebEngine();
    // Station pages start their audio on their own.
    WebKitWebsitePolicies* policies = engine.website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* widget = nullptr;
    {
        GlVendorsHidden noGlHere;
        widget = GTK_WIDGET(g_object_new(engine.web_view_get_type(), "website-policies", policies, nullptr));
    }
    g_object_unref(policies);
    view_ = reinterpret_cast<WebKitWebView*>(widget);

    WebKitSettings* settings = engine.web_view_get_settings(view_);
    engine.settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // A small player page needs no GPU; software drawing also works on
    // virtual displays and remote sessions.
    engine.settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    engine.web_context_set_cache_model(engine.web_view_get_context(view_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    RefuseDownloads(engine.web_view_get_context(view_));
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_container_add(GTK_CONTAINER(host_.gobj()), widget);
    gtk_widget_show(widget);
}

void TWebBrowser::Prepare()
{
    if (view_ != nullptr)
        return;
    CreateView();
    // An empty page brings the engine's processes fully up while the user
    // is still choosing; the browser stays hidden meanwhile.
    LoadWebEngine().web_view_load_uri(view_, "about:blank");
}

void TWebBrowser::Navigate(const std::string& address)
{
    if (view_ == nullptr)
        CreateView();
    LoadWebEngine().web_view_load_uri(view_, address.c_str());
}

} // namespace toolkit
