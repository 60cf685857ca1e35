#pragma once

#include "toolkit/Form.h"
#include "toolkit/Identity.h"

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

    // Brings up the window system and the program's compiled-in resources,
    // and puts the default error handler under every event handler. Ends the
    // process when there is no display.
    void Initialize(const TApplicationIdentity& identity);
    const TApplicationIdentity& Identity() const { return identity_; }

    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }

    // Makes a T, with its stored layout, sets `instance` and only then runs
    // the window's creation handler. The first window created is the main form.
    template <class T>
    void CreateForm(T*& instance)
    {
        auto form = std::make_unique<T>();
        instance = form.get();
        Adopt(std::move(form));
        instance->RunCreateHandler();
    }

    // Shows the main form and runs the message loop until Terminate; then
    // destroys the windows, last created first.
    void Run();

    // Handles what waits in the message queue, then returns.
    void ProcessMessages();

    // Asks the loop to stop once what is already queued has been handled;
    // modal windows open at that moment are closed first.
    void Terminate();
    bool Terminated() const { return terminated_; }

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // The default error handler: a message box with the error icon.
    void HandleException(std::exception_ptr error);
    void ShowException(const std::string& message);

    // A plain message box titled with the application title.
    void ShowMessage(const std::string& text);

    // The backend's loops and boxes.
    struct Native;
    Native& Backend() const { return *native_; }

private:
    void Adopt(std::unique_ptr<TForm> form);
    void DestroyForms();

    TApplicationIdentity identity_;
    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    std::unique_ptr<Native> native_;
    bool terminated_ = false;
    bool quitPosted_ = false;
};

extern TApplication* Application;

} // namespace toolkit
