#pragma once

#include <webkit2/webkit2.h>

namespace toolkit::gtk {

// The web engine's entry points, loaded from its shared library at the first
// use instead of at program start: linking it in costs every start the
// loading of a hundred libraries, while most runs begin with a picture.
// Only these entry points may be used; the header's type macros that call
// *_get_type() would link the library in again.
struct WebEngine {
    GType (*web_view_get_type)();
    GType (*navigation_policy_decision_get_type)();
    WebKitWebsitePolicies* (*website_policies_new_with_policies)(const gchar* first, ...);
    WebKitSettings* (*web_view_get_settings)(WebKitWebView*);
    WebKitWebContext* (*web_view_get_context)(WebKitWebView*);
    void (*web_view_load_uri)(WebKitWebView*, const gchar*);
    void (*settings_set_media_playback_requires_user_gesture)(WebKitSettings*, gboolean);
    void (*settings_set_hardware_acceleration_policy)(WebKitSettings*, WebKitHardwareAccelerationPolicy);
    void (*web_context_set_cache_model)(WebKitWebContext*, WebKitCacheModel);
    WebKitNavigationAction* (*navigation_policy_decision_get_navigation_action)(WebKitNavigationPolicyDecision*);
    WebKitURIRequest* (*navigation_action_get_request)(WebKitNavigationAction*);
    const gchar* (*uri_request_get_uri)(WebKitURIRequest*);
    void (*policy_decision_ignore)(WebKitPolicyDecision*);
    void (*download_cancel)(WebKitDownload*);
};

// Loads the engine once; throws toolkit::Exception when it cannot.
const WebEngine& LoadWebEngine();

} // namespace toolkit::gtk
