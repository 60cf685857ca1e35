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
    void (*web_view_load_html)(WebKitWebView*, const gchar*, const gchar*);
    void (*settings_set_media_playback_requires_user_gesture)(WebKitSettings*, gboolean);
    void (*settings_set_hardware_acceleration_policy)(WebKitSettings*, WebKitHardwareAccelerationPolicy);
    void (*web_context_set_cache_model)(WebKitWebContext*, WebKitCacheModel);
    WebKitNavigationAction* (*navigation_policy_decision_get_navigation_action)(WebKitNavigationPolicyDecision*);
    WebKitURIRequest* (*navigation_action_get_request)(WebKitNavigationAction*);
    const gchar* (*uri_request_get_uri)(WebKitURIRequest*);
    void (*policy_decision_ignore)(WebKitPolicyDecision*);
    void (*download_cancel)(WebKitDownload*);
    WebKitWebsiteDataManager* (*website_data_manager_new)(const gchar* first, ...);

    // The view's own context, with a limit on its web processes' memory.
    GType (*web_context_get_type)();
    WebKitMemoryPressureSettings* (*memory_pressure_settings_new)();
    void (*memory_pressure_settings_set_memory_limit)(WebKitMemoryPressureSettings*, guint);
    void (*memory_pressure_settings_set_kill_threshold)(WebKitMemoryPressureSettings*, gdouble);
    void (*memory_pressure_settings_set_poll_interval)(WebKitMemoryPressureSettings*, gdouble);
    void (*memory_pressure_settings_free)(WebKitMemoryPressureSettings*);

    // Its own page, what failed, and the script that watches a page's media.
    void (*web_view_load_alternate_html)(WebKitWebView*, const gchar*, const gchar*, const gchar*);
    GQuark (*network_error_quark)();
    GQuark (*policy_error_quark)();
    WebKitWebResource* (*web_view_get_main_resource)(WebKitWebView*);
    WebKitURIResponse* (*web_resource_get_response)(WebKitWebResource*);
    guint (*uri_response_get_status_code)(WebKitURIResponse*);
    guint64 (*uri_response_get_content_length)(WebKitURIResponse*);
    WebKitUserContentManager* (*web_view_get_user_content_manager)(WebKitWebView*);
    gboolean (*user_content_manager_register_script_message_handler)(WebKitUserContentManager*, const gchar*);
    void (*user_content_manager_add_script)(WebKitUserContentManager*, WebKitUserScript*);
    WebKitUserScript* (*user_script_new)(const gchar*, WebKitUserContentInjectedFrames, WebKitUserScriptInjectionTime,
                                         const gchar* const*, const gchar* const*);
    void (*user_script_unref)(WebKitUserScript*);
};

// Loads the engine once; throws toolkit::Exception when it cannot.
const WebEngine& LoadWebEngine();

// The one context of the program's views, made at the first call: the
// engine keeps its stored data under $XDG_DATA_HOME/`programFolder` and its
// cache under $XDG_CACHE_HOME/`programFolder` (~/.local/share, ~/.cache when
// unset or relative), beside the program's own files; a web process that
// takes more than `memoryLimitMiB` (checked every `checkSeconds`) is ended.
WebKitWebContext* ProgramWebContext(const std::string& programFolder, unsigned memoryLimitMiB, double checkSeconds);

// The title of the page a fresh engine warms up with while no page is asked
// for: it tells that page from any other.
inline constexpr const char* WarmUpPageTitle = "toolkit warm-up";

} // namespace toolkit::gtk
