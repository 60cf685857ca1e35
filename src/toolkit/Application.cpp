/*
 * Runs the GTK main loop, owns the forms and nests a further loop for each modal window or message
 * box. Initialize has to come before Run, which uses the loop made there. Terminate only sets a
 * flag and posts QuitLoops, which ends the nested loops and then the main one; Run then destroys
 * the forms.
 */
#include "toolkit/Application.h"

#include "toolkit/Exception.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>
#include <glibmm/miscutils.h>

#include <algorithm>
#include <cstdio>

// From the compiled-in resource bundle (layouts, pictures, style sheet).
extern "C" void kalmeo_register_resource(void);

namespace toolkit {

namespace {
TApplication theApplication;
constexpr const char* ResourcePrefix = "/org/kalmeo/player/";
} // namespace

TApplication* Application = &theApplication;

std::string ErrorReportText(std::string message)
{
    // Compared as unsigned so that the last byte of a non-ASCII letter counts as above the full
    // stop too: "failed" becomes "failed.", while "failed." and "(code 5)" stay as they are.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    // No Gtk::Main object is made, so gtkmm's wrapper tables are set up by hand.
    Gtk::Main::init_gtkmm_internals();
    // X11 first, Xwayland on a Wayland desktop: only there can the tray's
    // menu open at a screen point while no window of ours is on screen.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("kalmeo-player: cannot open the display\n", stderr);
        std::exit(1);
    }
    // The windows' class is the program name exactly, as the desktop entry
    // names it; GTK would capitalise its first letter.
    gdk_set_program_class(g_get_prgname());
    mainLoop_ = Glib::MainLoop::create();
    // The style sheet and icon below are loaded from this bundle, so it must be registered first.
    kalmeo_register_resource();

    auto css = Gtk::CssProvider::create();
    css->load_from_resource(std::string(ResourcePrefix) + "forms.css");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::Window::set_default_icon(Gdk::Pixbuf::create_from_resource(std::string(ResourcePrefix) + "icon.png"));
}

void TApplication::SetTitle(const Glib::ustring& title)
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
    // After an early Terminate the loop is never entered, but the forms are still destroyed.
    if (!terminated_ && MainForm() != nullptr) {
        MainForm()->show();
        mainLoop_->run();
    }
    DestroyForms();
}

void TApplication::DestroyForms()
{
    // Last adopted goes first, so a form may rely on earlier ones while it is destroyed.
    while (!forms_.empty())
        forms_.pop_back();
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (quitPosted_)
        return;
    quitPosted_ = true;
    // Posted, so that whatever is already queued is still handled.
    Glib::signal_idle().connect_once([this] { QuitLoops(); });
}

void TApplication::QuitLoops()
{
    // Innermost first: each modal window hides, which ends its loop.
    for (auto it = modalLoops_.rbegin(); it != modalLoops_.rend(); ++it) {
        // Hiding a window that is already hidden emits no signal, hence the explicit quit as well.
        // Entries leave the list only when RunModal resumes, so the iteration stays valid.
        it->first->hide();
        it->second->quit();
    }
    if (mainLoop_)
        mainLoop_->quit();
}

void TApplication::RunModal(Gtk::Window& window)
{
    // A loop started after QuitLoops has run would have nothing to end it.
    if (terminated_)
        return;
    auto loop = Glib::MainLoop::create();
    sigc::connection hidden = window.signal_hide().connect([loop] { loop->quit(); });
    modalLoops_.emplace_back(&window, loop);
    window.show();
    window.present();
    // A handler may hide the window while it is being shown; that quit comes before run and would
    // be lost, leaving the loop waiting forever.
    if (window.get_visible())
        loop->run();
    hidden.disconnect();
    modalLoops_.erase(std::find_if(modalLoops_.begin(), modalLoops_.end(),
                                   [&](const auto& entry) { return entry.first == &window; }));
    window.hide();
}

void TApplication::RunMessageBox(Gtk::Window& box)
{
    TForm* main = MainForm();
    if (main != nullptr && main->get_visible()) {
        box.set_transient_for(*main);
        box.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    } else {
        box.set_position(Gtk::WIN_POS_CENTER);
    }
    box.set_title(title_);
    box.set_modal(true);
    RunModal(box);
}

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // In gtkmm 3 Glib::Error does not derive from std::exception, so it needs the handler of
        // its own below.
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
    // A response does not close the dialog by itself; hiding it ends the loop in RunModal. The
    // captured reference stays valid because RunMessageBox returns before box goes out of scope.
    box.signal_response().connect([&box](int) { box.hide(); });
    RunMessageBox(box);
}

void TApplication::ShowMessage(const Glib::ustring& text)
{
    Gtk::MessageDialog box(text, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_OK, true);
    box.signal_response().connect([&box](int) { box.hide(); });
    RunMessageBox(box);
}

} // namespace toolkit
