#include "toolkit/WebBrowser.h"

#include "platform/Shell.h"

#include <webkit2/webkit2.h>

namespace toolkit {
namespace {

// Pages that ask for a new window get the user's own browser instead.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const gchar* uri = webkit_uri_request_get_uri(request); uri != nullptr && *uri != '\0')
        platform::OpenAddress(uri);
    webkit_policy_decision_ignore(decision);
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
    // Station pages start their audio on their own.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
    g_object_unref(policies);
    view_ = WEBKIT_WEB_VIEW(widget);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // A small player page needs no GPU; software drawing also works on
    // virtual displays and remote sessions.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_context_set_cache_model(webkit_web_view_get_context(view_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_container_add(GTK_CONTAINER(host_.gobj()), widget);
    gtk_widget_show(widget);
}

void TWebBrowser::Prepare()
{
    if (view_ == nullptr) {
        CreateView();
        webkit_web_view_load_uri(view_, "about:blank");
    }
}

void TWebBrowser::Navigate(const std::string& address)
{
    if (view_ == nullptr)
        CreateView();
    webkit_web_view_load_uri(view_, address.c_str());
}

} // namespace toolkit
