#pragma once

#include "toolkit/Controls.h"

#include <memory>
#include <string>

namespace toolkit {

// The embedded web browser, in the place its layout keeps for it. It starts
// the web engine only at the first navigation (or Prepare), so a window that
// never shows a page costs no engine. The pages are shown as the
// application's identity says (TBrowserOptions).
//
// A page that cannot be shown (no answer, an error with nothing to show, an
// engine that ended or ran out of its memory) gives way to the browser's own
// page with a Retry link, in the language of SetTextLanguage; the address is
// then loaded again by itself, and so is a page whose live audio stopped on
// its own. The program sees none of it.
class TWebBrowser : public TControl {
public:
    TWebBrowser(TForm* Owner, const std::string& Name);
    ~TWebBrowser() override;

    // Visible and SetVisible are the browser's own: hidden, it shows nothing
    // and takes no room.

    // Loads the address in the embedded view as a plain request.
    void Navigate(const std::string& URL);

    // Starts the web engine ahead of the first navigation. Unused, it is let
    // go after the identity's browser.unusedEngineSeconds from the last call.
    void Prepare();

    // Prepare, once the window is on screen and the program idle.
    void PrepareOnceShown();

    // The engine's view, or null before the engine started.
    NativeHandle View() const { return view_; }

    // The backend's engine state: the view's handlers, the recovery, timers.
    struct Session;

private:
    void CreateView();
    static int OnWindowMapped(void* window, void* event, void* browser);
    static int PrepareNow(void* browser);
    static int LetGoUnused(void* browser);

    NativeHandle view_ = nullptr;
    std::unique_ptr<Session> session_;
    // The start once shown, or the let-go of a prepared engine that has
    // shown no page, while one is pending.
    unsigned pending_ = 0;
};

} // namespace toolkit
