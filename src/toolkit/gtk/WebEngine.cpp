/*
 * Opens the WebKitGTK library at run time, collects the addresses of its functions in one table,
 * and builds the web context that the program's views share. A request for the context first
 * obtains the table, so callers need not load the engine beforehand. The table and the context
 * each sit in a function-local static, made on first use and reused afterwards. A library that
 * cannot be opened or lacks a function surfaces as an Exception from whichever call came first,
 * and the next call tries again.
 */
#include "toolkit/gtk/WebEngine.h"

#include "toolkit/Exception.h"

#include <gmodule.h>

#include <string>

namespace toolkit::gtk {
namespace {

// The number in the name is the library's ABI and has to agree with the webkit2.h the table's
// signatures are written against, because nothing compares the two at run time.
constexpr const char* EngineLibrary = "libwebkit2gtk-4.1.so.0";

// The pointer type is deduced from the field passed in, so the cast always fits the field. Whether
// the named symbol really has that signature is not checked: a name paired with the wrong field
// can still compile and would then call the wrong function.
template <class Function>
void Resolve(GModule* module, const char* name, Function& function)
{
    gpointer symbol = nullptr;
    // A lookup may succeed and still yield a null address, hence both tests.
    if (!g_module_symbol(module, name, &symbol) || symbol == nullptr)
        throw Exception(std::string("The web engine lacks ") + name);
    function = reinterpret_cast<Function>(symbol);
}

// All or nothing: the first missing symbol throws and the partly filled table is dropped, so
// callers get either a complete table or none.
WebEngine Load()
{
    // Kept loaded for the rest of the run: the engine cannot be unloaded.
    GModule* module = g_module_open(EngineLibrary, G_MODULE_BIND_LOCAL);
    if (module == nullptr)
        throw Exception(std::string("Cannot load the web engine: ") + g_module_error());
    g_module_make_resident(module);

    // Starts with every pointer null. A field added to the struct needs its own Resolve line
    // below, or it stays null and crashes at its first call.
    WebEngine engine{};
    Resolve(module, "webkit_web_view_get_type", engine.web_view_get_type);
    Resolve(module, "webkit_navigation_policy_decision_get_type", engine.navigation_policy_decision_get_type);
    Resolve(module, "webkit_website_policies_new_with_policies", engine.website_policies_new_with_policies);
    Resolve(module, "webkit_web_view_get_settings", engine.web_view_get_settings);
    Resolve(module, "webkit_web_view_get_context", engine.web_view_get_context);
    Resolve(module, "webkit_web_view_load_uri", engine.web_view_load_uri);
    Resolve(module, "webkit_web_view_load_html", engine.web_view_load_html);
    Resolve(module, "webkit_settings_set_media_playback_requires_user_gesture",
            engine.settings_set_media_playback_requires_user_gesture);
    Resolve(module, "webkit_settings_set_hardware_acceleration_policy",
            engine.settings_set_hardware_acceleration_policy);
    Resolve(module, "webkit_web_context_set_cache_model", engine.web_context_set_cache_model);
    Resolve(module, "webkit_navigation_policy_decision_get_navigation_action",
            engine.navigation_policy_decision_get_navigation_action);
    Resolve(module, "webkit_navigation_action_get_request", engine.navigation_action_get_request);
    Resolve(module, "webkit_uri_request_get_uri", engine.uri_request_get_uri);
    Resolve(module, "webkit_policy_decision_ignore", engine.policy_decision_ignore);
    Resolve(module, "webkit_download_cancel", engine.download_cancel);
    Resolve(module, "webkit_website_data_manager_new", engine.website_data_manager_new);
    Resolve(module, "webkit_web_context_get_type", engine.web_context_get_type);
    Resolve(module, "webkit_memory_pressure_settings_new", engine.memory_pressure_settings_new);
    Resolve(module, "webkit_memory_pressure_settings_set_memory_limit",
            engine.memory_pressure_settings_set_memory_limit);
    Resolve(module, "webkit_memory_pressure_settings_set_kill_threshold",
            engine.memory_pressure_settings_set_kill_threshold);
    Resolve(module, "webkit_memory_pressure_settings_set_poll_interval",
            engine.memory_pressure_settings_set_poll_interval);
    Resolve(module, "webkit_memory_pressure_settings_free", engine.memory_pressure_settings_free);
    Resolve(module, "webkit_web_view_load_alternate_html", engine.web_view_load_alternate_html);
    Resolve(module, "webkit_network_error_quark", engine.network_error_quark);
    Resolve(module, "webkit_policy_error_quark", engine.policy_error_quark);
    Resolve(module, "webkit_web_view_get_main_resource", engine.web_view_get_main_resource);
    Resolve(module, "webkit_web_resource_get_response", engine.web_resource_get_response);
    Resolve(module, "webkit_uri_response_get_status_code", engine.uri_response_get_status_code);
    Resolve(module, "webkit_uri_response_get_content_length", engine.uri_response_get_content_length);
    Resolve(module, "webkit_web_view_get_user_content_manager", engine.web_view_get_user_content_manager);
    // This function takes two arguments in the 4.1 API but a third in 6.0, so moving to another
    // library version means revisiting the signatures as well as the names.
    Resolve(module, "webkit_user_content_manager_register_script_message_handler",
            engine.user_content_manager_register_script_message_handler);
    Resolve(module, "webkit_user_content_manager_add_script", engine.user_content_manager_add_script);
    Resolve(module, "webkit_user_script_new", engine.user_script_new);
    Resolve(module, "webkit_user_script_unref", engine.user_script_unref);
    return engine;
}

// $`variable` when it is an absolute path, as the XDG rules want, else
// $HOME/`fallback`; then the program's folder.
std::string UserFolder(const char* variable, const char* fallback, const std::string& programFolder)
{
    const char* base = g_getenv(variable);
    // With the folder "viewer", XDG_CACHE_HOME=/tmp/c gives /tmp/c/viewer; unset, empty or
    // relative, it gives .cache/viewer under the home folder.
    gchar* folder = base != nullptr && g_path_is_absolute(base)
                        ? g_build_filename(base, programFolder.c_str(), nullptr)
                        : g_build_filename(g_get_home_dir(), fallback, programFolder.c_str(), nullptr);
    // g_build_filename hands over memory that must go back through g_free, so the path is copied
    // out first.
    std::string result = folder;
    g_free(folder);
    return result;
}

} // namespace

const WebEngine& LoadWebEngine()
{
    // If Load throws, the static stays uninitialized and the next call runs Load again; concurrent
    // first calls wait for one another.
    static const WebEngine engine = Load();
    return engine;
}

WebKitWebContext* ProgramWebContext(const std::string& programFolder, unsigned memoryLimitMiB, double checkSeconds)
{
    // Only the call that makes the context uses the arguments; later calls get the same context
    // whatever they pass.
    static WebKitWebContext* const context = [&] {
        const WebEngine& engine = LoadWebEngine();
        const std::string data = UserFolder("XDG_DATA_HOME", ".local/share", programFolder);
        const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache", programFolder);
        WebKitWebsiteDataManager* manager = engine.website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        WebKitMemoryPressureSettings* limit = engine.memory_pressure_settings_new();
        engine.memory_pressure_settings_set_memory_limit(limit, memoryLimitMiB);
        // The threshold is a fraction of the limit: with a limit of 1500 MiB, 1.0 ends a process
        // at 1500 MiB and 2.0 would at 3000, while 0 would turn the ending off.
        engine.memory_pressure_settings_set_kill_threshold(limit, 1.0);
        engine.memory_pressure_settings_set_poll_interval(limit, checkSeconds);
        // Both properties can be set only during construction, so the context is made through
        // g_object_new and the settings must be complete by now.
        auto* made = reinterpret_cast<WebKitWebContext*>(g_object_new(engine.web_context_get_type(),
                                                                      "website-data-manager", manager,
                                                                      "memory-pressure-settings", limit, nullptr));
        // The context has its own copy of the settings and its own reference to the manager, so
        // both local ones are released here.
        engine.memory_pressure_settings_free(limit);
        g_object_unref(manager);
        return made; // kept for the rest of the run, as the default one would be
    }();
    return context;
}

} // namespace toolkit::gtk
