#pragma once

#include <gtkmm/box.h>

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace toolkit {

// The embedded web browser. It sits in a placeholder box of the stored layout
// and starts the web engine only at the first navigation, so a window that
// never shows a page costs no engine.
class TWebBrowser {
public:
    explicit TWebBrowser(Gtk::Box& host);
    ~TWebBrowser();
    TWebBrowser(const TWebBrowser&) = delete;
    TWebBrowser& operator=(const TWebBrowser&) = delete;

    // The browser's own visibility: hidden, it shows nothing and takes no room.
    void SetVisible(bool visible);
    bool Visible() const;

    // Loads the address in the embedded view as a plain request.
    void Navigate(const std::string& address);

    // Starts the web engine ahead of the first navigation.
    void Prepare();

    // The engine's view, or null before the first navigation.
    WebKitWebView* View() const { return view_; }

private:
    void CreateView();

    Gtk::Box& host_;
    WebKitWebView* view_ = nullptr;
};

} // namespace toolkit
