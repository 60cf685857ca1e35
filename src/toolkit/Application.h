#pragma once

#include "toolkit/Form.h"

#include <glibmm/main.h>
#include <glibmm/ustring.h>
#include <gtkmm/window.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

// The text the default error handler shows: the message, with a full stop
// added only when its last character sorts after ".".
std::string ErrorReportText(std::string message);

// The application object: owns the windows from their creation to the end of
// the run, runs the message loop and the nested loops of modal windows.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings up the window system and the compiled-in layouts.
    void Initialize();

    void SetTitle(const Glib::ustring& title);
    const Glib::ustring& Title() const { return title_; }

    // Loads T's stored layout, sets `instance` and only then runs the
    // window's creation handler. The first window created is the main form.
    template <class T>
    void CreateForm(T*& instance)
    {
        std::unique_ptr<T> form = TForm::Load<T>();
        instance = form.get();
        Adopt(std::move(form));
        instance->RunCreateHandler();
    }

    // Shows the main form and runs the message loop until Terminate; then
    // destroys the windows, last created first.
    void Run();

    // Asks the loop to stop once what is already queued has been handled;
    // modal windows open at that moment are closed first.
    void Terminate();
    bool Terminated() const { return terminated_; }

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows `window` and runs a nested loop until it is hidden or the
    // application terminates; the window is hidden on return.
    void RunModal(Gtk::Window& window);

    // The default error handler: a message box with the error icon.
    void HandleException(std::exception_ptr error);
    void ShowException(const std::string& message);

    // A plain message box titled with the application title.
    void ShowMessage(const Glib::ustring& text);

private:
    void Adopt(std::unique_ptr<TForm> form);
    void QuitLoops();
    void DestroyForms();
    void RunMessageBox(Gtk::Window& box);

    Glib::ustring title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    Glib::RefPtr<Glib::MainLoop> mainLoop_;
    std::vector<std::pair<Gtk::Window*, Glib::RefPtr<Glib::MainLoop>>> modalLoops_;
    bool terminated_ = false;
    bool quitPosted_ = false;
};

extern TApplication* Application;

} // namespace toolkit
