#include "toolkit/WebBrowser.h"

#include "toolkit/Application.h"
#include "toolkit/BrowserRecovery.h"
#include "toolkit/gtk/DownloadRefusal.h"
#include "toolkit/gtk/Native.h"
#include "toolkit/gtk/WebEngine.h"

#include "platform/Callbacks.h"
#include "platform/Shell.h"

#include <gtkmm/box.h>

#include <gio/gio.h>

#include <memory>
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

// What a page's web process may take before the engine stops it: far more
// than any player page needs, far less than a machine has. Checked twice a
// second, as a runaway page can take gigabytes within seconds.
constexpr guint PageMemoryLimitMiB = 1024;
constexpr gdouble MemoryCheckSeconds = 0.5;

// The media watch's reports, one message handler each.
constexpr const char* PlayingMessage = "toolkitMediaPlaying";
constexpr const char* StoppedMessage = "toolkitMediaStopped";
constexpr const char* MediaNotify = "function (what) { window.webkit.messageHandlers[what === 'playing' ? "
                                    "'toolkitMediaPlaying' : 'toolkitMediaStopped'].postMessage(what); }";

// What a media page makes a fresh web process do first, done while the user
// is still choosing: text in the default fonts laid out, an audio element with
// its controls, the media engine asked what it plays. The first page then
// asks for its media some 70 ms sooner.
std::string WarmUpPage()
{
    return std::string("<!DOCTYPE html><html><head><title>") + gtk::WarmUpPageTitle +
           "</title></head><body style=\"font-family:sans-serif\"><h1>Aa</h1><p>Aa</p><audio controls></audio>"
           "<script>document.createElement('audio').canPlayType('audio/mpeg');document.body.offsetHeight;</script>"
           "</body></html>";
}

} // namespace

// The view's handlers and the recovery they feed. Holds the view, so that a
// late signal never reaches a browser that is gone: its handlers go first.
struct TWebBrowser::Session final : TBrowserRecovery::Host {
    explicit Session(WebKitWebView* shown) : view(shown), recovery(*this)
    {
        g_object_ref(view);
        monitor = g_network_monitor_get_default();
        networkUp = g_network_monitor_get_network_available(monitor) != FALSE;
    }
    ~Session() override
    {
        DisarmTimer();
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_signal_handlers_disconnect_by_data(gtk::LoadWebEngine().web_view_get_user_content_manager(view), this);
        g_signal_handlers_disconnect_by_data(view, this);
        g_object_unref(view);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void LoadAddress(const std::string& address) override
    {
        ownPage = OwnPage::None;
        gtk::LoadWebEngine().web_view_load_uri(view, address.c_str());
    }
    void ShowOwnPage(const std::string& html) override
    {
        ownPage = OwnPage::Asked;
        const std::string& address = recovery.Address();
        gtk::LoadWebEngine().web_view_load_alternate_html(view, html.c_str(), address.c_str(), nullptr);
    }
    void ArmTimer(std::chrono::milliseconds delay) override
    {
        DisarmTimer();
        timer = g_timeout_add(static_cast<guint>(delay.count()), platform::GuardedCallback<&OnTimer>, this);
    }
    void DisarmTimer() override
    {
        if (timer != 0)
            g_source_remove(timer);
        timer = 0;
    }

    static gboolean OnTimer(gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        session->timer = 0;
        session->recovery.TimerFired();
        return G_SOURCE_REMOVE;
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        // After the empty page, so that a page asked for while the engine
        // starts does not wait for this one.
        if (event == WEBKIT_LOAD_FINISHED && session->warmUpNext) {
            session->warmUpNext = false;
            if (session->recovery.Address().empty())
                gtk::LoadWebEngine().web_view_load_html(session->view, WarmUpPage().c_str(), "about:blank");
        }
        // The end of a load that failed comes after its failure.
        if (event == WEBKIT_LOAD_FINISHED && session->failedLoadEnding) {
            session->failedLoadEnding = false;
            return;
        }
        if (session->ownPage != OwnPage::None) {
            if (event == WEBKIT_LOAD_STARTED)
                session->ownPage = OwnPage::Loading;
            else if (event == WEBKIT_LOAD_FINISHED && session->ownPage == OwnPage::Loading)
                session->ownPage = OwnPage::None;
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            session->recovery.LoadStarted();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // An error status with a page to show is that page; one with
            // nothing would be a blank view.
            if (const int status = session->EmptyErrorStatus(); status != 0)
                session->recovery.LoadFailed(TPageTrouble::ErrorStatus, status);
            else
                session->recovery.PageShown();
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        const gtk::WebEngine& engine = gtk::LoadWebEngine();
        session->failedLoadEnding = true;
        const bool cancelled =
            error->domain == engine.network_error_quark() && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
        if (session->ownPage != OwnPage::None) {
            // A load the own page cut short ends so: the own page still comes.
            if (!cancelled)
                session->ownPage = OwnPage::None;
            return TRUE;
        }
        // Replaced by another load, or refused on purpose (a download).
        if (cancelled || error->domain == engine.policy_error_quark())
            return FALSE;
        session->recovery.LoadFailed(TPageTrouble::Unreachable);
        return TRUE;
    }

    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        session->ownPage = OwnPage::None;
        session->failedLoadEnding = false;
        session->recovery.LoadFailed(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? TPageTrouble::MemoryLimit
                                                                                        : TPageTrouble::EngineEnded);
    }

    static void OnMediaPlaying(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data)
    {
        static_cast<Session*>(data)->recovery.MediaPlaying();
    }
    static void OnMediaStopped(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data)
    {
        static_cast<Session*>(data)->recovery.MediaStopped();
    }

    static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        const bool wasUp = session->networkUp;
        session->networkUp = available != FALSE;
        if (session->networkUp && !wasUp)
            session->recovery.NetworkAvailable();
    }

    // The main page's HTTP error status when it came with nothing to show,
    // or 0.
    int EmptyErrorStatus() const
    {
        const gtk::WebEngine& engine = gtk::LoadWebEngine();
        WebKitWebResource* resource = engine.web_view_get_main_resource(view);
        WebKitURIResponse* response = resource != nullptr ? engine.web_resource_get_response(resource) : nullptr;
        if (response == nullptr || engine.uri_response_get_content_length(response) != 0)
            return 0;
        const guint status = engine.uri_response_get_status_code(response);
        return status >= 400 ? static_cast<int>(status) : 0;
    }

    WebKitWebView* view;
    TBrowserRecovery recovery;
    GNetworkMonitor* monitor = nullptr;
    bool networkUp = true;
    guint timer = 0;
    // The browser's own page is asked for or loading: its events are no news.
    enum class OwnPage { None, Asked, Loading } ownPage = OwnPage::None;
    bool failedLoadEnding = false;
    // The empty page of a prepared engine is loading; unused, the warm-up follows.
    bool warmUpNext = false;
};

TWebBrowser::TWebBrowser(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() != nullptr && dynamic_cast<Gtk::Box*>(&gtk::WidgetOf(*this)) == nullptr)
        throw std::logic_error("control " + Name + " is no place for a browser");
}

// The view belongs to the host box; the session lets go of it.
TWebBrowser::~TWebBrowser()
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
    WebKitWebContext* context = nullptr;
    GtkWidget* widget = nullptr;
    {
        GlVendorsHidden noGlHere;
        context = gtk::ProgramWebContext(Application->Identity().programFolder, PageMemoryLimitMiB,
                                         MemoryCheckSeconds);
        widget = GTK_WIDGET(
            g_object_new(engine.web_view_get_type(), "web-context", context, "website-policies", policies, nullptr));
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
    engine.web_context_set_cache_model(context, options.cacheModel == TBrowserOptions::TCacheModel::DocumentViewer
                                                    ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                    : WEBKIT_CACHE_MODEL_WEB_BROWSER);

    g_signal_connect(view, "decide-policy", G_CALLBACK(platform::GuardedCallback<&OnDecidePolicy>), nullptr);
    gtk::RefuseDownloads(context);

    session_ = std::make_unique<Session>(view);
    Session* session = session_.get();
    g_signal_connect(view, "load-changed", G_CALLBACK(platform::GuardedCallback<&Session::OnLoadChanged>), session);
    g_signal_connect(view, "load-failed", G_CALLBACK(platform::GuardedCallback<&Session::OnLoadFailed>), session);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(platform::GuardedCallback<&Session::OnProcessTerminated>), session);
    g_signal_connect(session->monitor, "network-changed",
                     G_CALLBACK(platform::GuardedCallback<&Session::OnNetworkChanged>), session);

    WebKitUserContentManager* content = engine.web_view_get_user_content_manager(view);
    engine.user_content_manager_register_script_message_handler(content, PlayingMessage);
    engine.user_content_manager_register_script_message_handler(content, StoppedMessage);
    g_signal_connect(content, (std::string("script-message-received::") + PlayingMessage).c_str(),
                     G_CALLBACK(platform::GuardedCallback<&Session::OnMediaPlaying>), session);
    g_signal_connect(content, (std::string("script-message-received::") + StoppedMessage).c_str(),
                     G_CALLBACK(platform::GuardedCallback<&Session::OnMediaStopped>), session);
    const std::string script = MediaWatchScript(MediaNotify);
    WebKitUserScript* watch = engine.user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    engine.user_content_manager_add_script(content, watch);
    engine.user_script_unref(watch);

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
        session_->warmUpNext = true;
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
    // Its handlers go first, so that the engine's end is no news to them.
    browser->session_.reset();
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
    session_->recovery.Navigate(URL);
}

} // namespace toolkit
