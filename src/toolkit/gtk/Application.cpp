#include "toolkit/Application.h"

#include "toolkit/Guard.h"
#include "toolkit/Icon.h"
#include "toolkit/gtk/MessageBoxes.h"
#include "toolkit/gtk/Native.h"

#include "platform/Callbacks.h"
#include "platform/ProgramIdentity.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/miscutils.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace toolkit {

namespace {
TApplication theApplication;

// What glibmm catches under a signal handler, an idle or timeout source:
// every sigc handler of the toolkit and the program ends up here.
void ReportFromSignal()
{
    ReportCurrentException();
}

} // namespace

TApplication* Application = &theApplication;

namespace gtk {

std::string ResourcePath(const std::string& name)
{
    return Application->Identity().resourcePrefix + name;
}

} // namespace gtk

TApplication::TApplication() : native_(std::make_unique<Native>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize(const TApplicationIdentity& identity)
{
    identity_ = identity;
    platform::SetProgramIdentity({identity.name, identity.programFolder});
    terminated_ = false;
    quitPosted_ = false;

    Gtk::Main::init_gtkmm_internals();
    static bool handlersSet = false;
    if (!handlersSet) {
        handlersSet = true;
        Glib::add_exception_handler(&ReportFromSignal);
        platform::SetCallbackErrorReporter(&ReportException);
    }
    // X11 first, Xwayland on a Wayland desktop: only there can the tray's
    // menu open at a screen point while no window of ours is on screen.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: cannot open the display\n", identity.name.c_str());
        std::exit(1);
    }
    // The windows' class is the program name exactly, as the desktop entry
    // names it; GTK would capitalise its first letter.
    gdk_set_program_class(g_get_prgname());
    // Made now, the font map reads fontconfig's set-up on a thread of its
    // own while the windows are made; made at the first text measured, it
    // keeps the first window waiting for it.
    pango_cairo_font_map_get_default();
    native_->mainLoop = Glib::MainLoop::create();
    if (identity.registerResources != nullptr)
        identity.registerResources();

    if (!identity.styleSheet.empty()) {
        auto css = Gtk::CssProvider::create();
        css->load_from_resource(gtk::ResourcePath(identity.styleSheet));
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    if (!identity.icon.empty())
        Gtk::Window::set_default_icon(gtk::PixbufOf(TIcon::FromResource(identity.icon)));
}

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
    Glib::set_application_name(title);
}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    if (!terminated_ && MainForm() != nullptr) {
        MainForm()->Show();
        native_->mainLoop->run();
    }
    DestroyForms();
}

void TApplication::ProcessMessages()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (quitPosted_)
        return;
    quitPosted_ = true;
    // Posted, so that whatever is already queued is still handled.
    Glib::signal_idle().connect_once([this] { native_->QuitLoops(); });
}

void TApplication::Native::QuitLoops()
{
    // Innermost first: each modal window hides and each popup menu closes,
    // which ends its loop.
    const std::vector<NestedLoop> running = nestedLoops;
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        it->close();
        it->loop->quit();
    }
    if (mainLoop)
        mainLoop->quit();
}

void TApplication::Native::RunModal(Gtk::Window& window)
{
    if (Application->Terminated())
        return;
    auto loop = Glib::MainLoop::create();
    sigc::connection hidden = window.signal_hide().connect([loop] { loop->quit(); });
    window.show();
    window.present();
    if (window.get_visible())
        RunNested(loop, [&window] { window.hide(); });
    hidden.disconnect();
    window.hide();
    // The window it was shown over takes the keys again, as a window
    // manager would have it.
    if (Gtk::Window* owner = window.get_transient_for(); owner != nullptr && owner->get_visible())
        owner->present();
}

void TApplication::Native::RunNested(const Glib::RefPtr<Glib::MainLoop>& loop, std::function<void()> close)
{
    nestedLoops.push_back({loop, std::move(close)});
    loop->run();
    nestedLoops.erase(std::find_if(nestedLoops.begin(), nestedLoops.end(),
                                   [&](const NestedLoop& entry) { return entry.loop == loop; }));
}

namespace {

// The window a box belongs to: the program's active one (a modal dialog
// over the main window), else the main window while it is on screen.
Gtk::Window* BoxOwner()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->is_active() && window->get_style_context()->has_class("toolkit-form"))
            return window;
    TForm* main = Application->MainForm();
    return main != nullptr && main->Visible() ? &gtk::WindowOf(*main) : nullptr;
}

void RunMessageBox(Gtk::Window& box)
{
    PlaceMessageBox(box, BoxOwner());
    box.set_title(Application->Title());
    box.set_modal(true);
    Application->Backend().RunModal(box);
}

} // namespace

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (const Glib::Error& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
}

void TApplication::ShowException(const std::string& message)
{
    Gtk::MessageDialog box(ErrorReportText(message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    AddErrorIcon(box);
    box.signal_response().connect([&box](int) { box.hide(); });
    RunMessageBox(box);
}

void TApplication::ShowMessage(const std::string& text)
{
    Gtk::MessageDialog box(text, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_OK, true);
    box.signal_response().connect([&box](int) { box.hide(); });
    RunMessageBox(box);
}

} // namespace toolkit
