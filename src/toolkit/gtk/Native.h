#pragma once

// The GTK backend's side of the toolkit's objects. Only the backend and
// tests that look at the real widgets include this.
#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/Icon.h"
#include "toolkit/Picture.h"
#include "toolkit/WebBrowser.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/main.h>
#include <gtkmm/builder.h>
#include <gtkmm/menu.h>
#include <gtkmm/window.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

struct TForm::Native {
    Glib::RefPtr<Gtk::Builder> layout;
    Gtk::Window* window = nullptr; // the toplevel; destroyed with the form
    std::vector<sigc::connection> connections;
};

struct TControl::Connections {
    std::vector<sigc::connection> list;
    ~Connections()
    {
        for (sigc::connection& connection : list)
            connection.disconnect();
    }
    void Add(sigc::connection connection) { list.push_back(std::move(connection)); }
};

struct TApplication::Native {
    Glib::RefPtr<Glib::MainLoop> mainLoop;
    // The nested loops running, innermost last, each with what closes the
    // window or menu it runs for.
    struct NestedLoop {
        Glib::RefPtr<Glib::MainLoop> loop;
        std::function<void()> close;
    };
    std::vector<NestedLoop> nestedLoops;

    // Shows `window` and runs a nested loop until it is hidden or the
    // application terminates; the window is hidden on return.
    void RunModal(Gtk::Window& window);
    // Runs `loop`, which something else quits; when the application
    // terminates meanwhile, `close` runs first.
    void RunNested(const Glib::RefPtr<Glib::MainLoop>& loop, std::function<void()> close);
    void QuitLoops();
};

namespace gtk {

// The full resource path of a name under the application's prefix.
std::string ResourcePath(const std::string& name);

inline Gtk::Window& WindowOf(const TForm& form)
{
    return *form.Backend().window;
}

inline Gtk::Widget& WidgetOf(const TControl& control)
{
    if (control.Native() == nullptr)
        throw std::logic_error("control " + control.Name() + " stands for no widget");
    return *Glib::wrap(reinterpret_cast<GtkWidget*>(control.Native()));
}

template <class W>
W& WidgetOf(const TControl& control)
{
    return dynamic_cast<W&>(WidgetOf(control));
}

template <class W>
W& WidgetOf(const TControl* control)
{
    return WidgetOf<W>(*control);
}

inline NativeHandle HandleOf(Gtk::Widget& widget)
{
    return reinterpret_cast<NativeHandle>(widget.gobj());
}

// The web engine's view, or null before the engine started.
inline Gtk::Widget* ViewOf(const TWebBrowser& browser)
{
    return browser.View() == nullptr ? nullptr : Glib::wrap(reinterpret_cast<GtkWidget*>(browser.View()));
}

TIcon IconFromPixbuf(const Glib::RefPtr<Gdk::Pixbuf>& picture);
Glib::RefPtr<Gdk::Pixbuf> PixbufOf(const TIcon& icon);
// Takes the picture's rows over.
Glib::RefPtr<Gdk::Pixbuf> PixbufOf(TPictureData&& picture);

// Gives the items directly inside `menu` their access keys; the caption of
// an item without its access-key mark.
void AssignAccessKeys(Gtk::MenuShell& menu);
std::string MenuCaption(const Gtk::MenuItem& item);
void SetMenuCaption(Gtk::MenuItem& item, const std::string& caption);

} // namespace gtk
} // namespace toolkit
