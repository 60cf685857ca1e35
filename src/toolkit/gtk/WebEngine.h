#pragma once

#include <webkit2/webkit2.h>

#include <string>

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
    WebKitWebsiteDataManager* (*website_data_manager_new)(const gchar* first, ...);
    WebKitWebContext* (*web_context_new_with_website_data_manager)(WebKitWebsiteDataManager*);
};

// Loads the engine once; throws toolkit::Exception when it cannot.
const WebEngine& LoadWebEngine();

// The one context of the program's views, made at the first call: the
// engine keeps its stored data under $XDG_DATA_HOME/`programFolder` and its
// cache under $XDG_CACHE_HOME/`programFolder` (~/.local/share, ~/.cache when
// unset or relative), beside the program's own files.
WebKitWebContext* ProgramWebContext(const std::string& programFolder);

} // namespace toolkit::gtk
