// The test driver on GTK: input through the X server (xdotool's XTest
// events), what is shown read from the widgets and the X windows.
#include "Driver.h"
#include "X11Input.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/Native.h"

#include <gdkmm/pixbufanimation.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/radiobutton.h>

#include <gdk/gdkx.h> // after gtkmm: Xlib defines macros such as None
#include <X11/Xutil.h>

#include <sstream>

// Answers the shared driver's calls on GTK. Keys and clicks are run as xdotool commands and come
// back from the X server as ordinary events, while the state a test asks about is read from the
// widgets and, for the title bar, from the X window's properties. Searches for open menus, boxes
// and forms walk GTK's list of toplevels, so the driver keeps no list of its own. Sending input
// does not turn the message loop: a test calls Settle or RunUntil before it looks at the effect.
extern "C" void contract_register_resource(void);

namespace contract {

using toolkit::gtk::WidgetOf;
using toolkit::gtk::WindowOf;

void StartToolkit(const std::string& title)
{
    // Static, so that the identity outlives this call and is built once however many tests start
    // the toolkit; the title is what differs from call to call.
    static const toolkit::TApplicationIdentity identity{
        .name = "toolkit-contract",
        .programFolder = "toolkit-contract",
        .registerResources = &contract_register_resource,
        .resourcePrefix = "/toolkit/contract/",
        .styleSheet = "",
        .icon = "icon.png",
        .browser = {},
    };
    toolkit::Application->Initialize(identity);
    toolkit::Application->SetTitle(title);
}

void CloseEverything()
{
    // Menus and dialogs are told to end, so that whoever waits for them gets an answer, and then
    // each toplevel is hidden, whatever its kind. A menu is recognised by the toplevel's child,
    // since the toplevel around it is a plain window. The list is a copy, so closing windows does
    // not disturb the walk.
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (auto* menu = dynamic_cast<Gtk::Menu*>(window->get_child()))
            menu->deactivate();
        else if (auto* box = dynamic_cast<Gtk::Dialog*>(window))
            box->response(Gtk::RESPONSE_CLOSE);
        window->hide();
    }
}

std::function<void()> EveryFewMilliseconds(std::function<bool()> tick)
{
    // GLib drops a timeout whose function returns false, which is how a tick that is done ends its
    // own timer.
    sigc::connection timer = Glib::signal_timeout().connect(std::move(tick), 10);
    // Disconnecting a timer that has already ended does nothing, so the caller may stop it without
    // knowing whether the tick still runs.
    return [timer]() mutable { timer.disconnect(); };
}

namespace {

void Run(std::vector<std::string> arguments)
{
    // What the program asked of the server is done before the tool acts.
    gdk_display_sync(gdk_display_get_default());
    testing_support::RunTool(std::move(arguments));
}

// The middle of the widget on the screen.
ScreenPoint Middle(Gtk::Widget& widget)
{
    // A widget without a GdkWindow of its own gives its parent's here. The widget has to be
    // realized, or there is no window to ask for its origin.
    GdkWindow* window = gtk_widget_get_window(widget.gobj());
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    const Gtk::Allocation area = widget.get_allocation();
    // A widget with a window of its own is placed by it.
    if (!widget.get_has_window()) {
        // The allocation counts from that parent window. With the window at (100, 50) and a label
        // at (20, 30) of 80 x 24, the middle is 100 + 20 + 40 = 160 and 50 + 30 + 12 = 92.
        x += area.get_x();
        y += area.get_y();
    }
    return {x + area.get_width() / 2, y + area.get_height() / 2};
}

Display* XDisplayOf(Gtk::Widget& widget)
{
    // GTK's own connection, so that requests made here keep their order with those GTK has made.
    return GDK_DISPLAY_XDISPLAY(widget.get_display()->gobj());
}

} // namespace

void PressKeys(const std::string& keys)
{
    // Each blank-separated combination becomes an argument of its own, pressed and released before
    // the next: "Tab alt+t" runs as xdotool key --delay 60 Tab alt+t. No window is named, so the
    // keys go to whatever has the focus.
    std::vector<std::string> arguments{"xdotool", "key", "--delay", "60"};
    std::istringstream combinations(keys);
    for (std::string combination; combinations >> combination;)
        arguments.push_back(combination);
    Run(std::move(arguments));
}

void Settle()
{
    // The tools end with a round trip, so the server has made their events;
    // this one brings them all in.
    gdk_display_sync(gdk_display_get_default());
    toolkit::Application->ProcessMessages();
    // The handlers that just ran may have asked the server for more, a window shown or the focus
    // moved; the second round brings in the events of that.
    gdk_display_sync(gdk_display_get_default());
    toolkit::Application->ProcessMessages();
}

void Click(const toolkit::TControl& control, int clicks)
{
    // The pointer goes to a place on the screen, so whatever lies on top there gets the click: the
    // control must be on screen and not covered.
    const ScreenPoint at = Middle(WidgetOf(control));
    Run({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat",
         std::to_string(clicks), "--delay", "80", "1"});
}

void PressCloseBox(const toolkit::TForm& form)
{
    Gtk::Window& window = WindowOf(form);
    Display* display = XDisplayOf(window);
    XEvent event{};
    // The close request of the window manager protocol: it asks the window to close and destroys
    // nothing itself, so the form's own close handling decides what happens.
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_window_get_xid(window.get_window()->gobj());
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here this very program.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    // Xlib queues requests, so without the flush the message could stay in this process. The form
    // sees it when the loop next turns.
    XFlush(display);
}

std::string ShownText(const toolkit::TControl& control)
{
    Gtk::Widget& widget = WidgetOf(control);
    // Each getter returns the label as it was set, with the "_" of an access key still in it.
    // Radio buttons are found as buttons, from which they derive.
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(&widget))
        return item->get_label();
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget))
        return button->get_label();
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget))
        return label->get_label();
    if (auto* frame = dynamic_cast<Gtk::Frame*>(&widget))
        return frame->get_label();
    // A control of another kind fails the test but does not stop it; the caller gets an empty
    // text.
    ADD_FAILURE() << control.Name() << " shows no text";
    return {};
}

std::string ShownCaption(const toolkit::TForm& form)
{
    return WindowOf(form).get_title();
}

bool ShownChecked(const toolkit::TRadioButton& button)
{
    return WidgetOf<Gtk::RadioButton>(button).get_active();
}

bool ShownVisible(const toolkit::TControl& control)
{
    // The control's own flag, which stays true while its form is hidden; the overload for forms
    // asks whether the window is mapped.
    return WidgetOf(control).get_visible();
}

bool ShownVisible(const toolkit::TForm& form)
{
    return WindowOf(form).get_mapped();
}

int WindowsMade()
{
    int made = 0;
    // Hidden forms count too. Toplevels without the style class are left out.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_style_context()->has_class("toolkit-form"))
            ++made;
    return made;
}

bool Active(const toolkit::TForm& form)
{
    return WindowOf(form).is_active();
}

bool HasFocus(const toolkit::TControl& control)
{
    return WidgetOf(control).has_focus();
}

bool MenuOpen(const toolkit::TPopupMenu& menu)
{
    return WidgetOf(menu).get_mapped();
}

std::optional<ScreenPoint> OpenMenuCorner()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        // A menu's toplevel holds the menu itself.
        if (window->get_type_hint() != Gdk::WINDOW_TYPE_HINT_POPUP_MENU && !dynamic_cast<Gtk::Menu*>(window->get_child()))
            continue;
        // Closed menus keep their toplevel, so being mapped decides. With a menu and its submenu
        // both open, the first in GTK's list is the one reported.
        if (!window->get_mapped() || dynamic_cast<Gtk::Menu*>(window->get_child()) == nullptr)
            continue;
        int x = 0, y = 0;
        window->get_window()->get_origin(x, y);
        return ScreenPoint{x, y};
    }
    return std::nullopt;
}

bool SubmenuOpen(const toolkit::TMenuItem& item)
{
    Gtk::Menu* submenu = WidgetOf<Gtk::MenuItem>(item).get_submenu();
    // An item that opens no submenu has none to ask, and counts as closed.
    return submenu != nullptr && submenu->get_mapped();
}

PictureSize ShownPicture(const toolkit::TImage& image)
{
    auto& widget = WidgetOf<Gtk::Image>(image);
    Glib::RefPtr<Gdk::Pixbuf> picture;
    // The storage type is asked first because each getter fits one kind of content. An animation
    // is measured by its still picture; other contents, or none, leave the pointer empty and give
    // 0 x 0.
    if (widget.get_storage_type() == Gtk::IMAGE_PIXBUF)
        picture = widget.get_pixbuf();
    else if (widget.get_storage_type() == Gtk::IMAGE_ANIMATION)
        picture = widget.get_animation()->get_static_image();
    if (!picture)
        return {};
    return {picture->get_width(), picture->get_height()};
}

TitleBar TitleBarOf(const toolkit::TForm& form)
{
    Gtk::Window& window = WindowOf(form);
    // A form that was never shown has no X window yet. Realizing it creates one and sets its hints
    // without showing it, and the round trip makes sure the server has them before they are read.
    gtk_widget_realize(GTK_WIDGET(window.gobj()));
    gdk_display_sync(window.get_display()->gobj());
    Display* display = XDisplayOf(window);
    const ::Window xid = gdk_x11_window_get_xid(window.get_window()->gobj());

    // What the window asks of the window manager (Motif's hints): with none,
    // everything.
    enum { HasFunctions = 1, FunctionsAll = 1, Resize = 2, Minimize = 8, Maximize = 16, Close = 32 };
    long functions = FunctionsAll;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // A missing property is a success too, with no data, so the pointer is checked as well.
    if (XGetWindowProperty(display, xid, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands out 32-bit items as longs, even where a long has 64 bits, hence the type.
        const auto* hints = reinterpret_cast<const long*>(data);
        // The functions count only when the flags in the first item say they are set; otherwise
        // everything stays allowed.
        if (format == 32 && count >= 2 && (hints[0] & HasFunctions))
            functions = hints[1];
        XFree(data);
    }
    // The all-bit turns the others into exceptions.
    auto allows = [functions](long function) {
        // With 34 (Resize and Close) just those two are allowed. With 3 (the all-bit and Resize)
        // it is the reverse: resizing is refused, and the rest is allowed.
        return (functions & FunctionsAll) ? (functions & function) == 0 : (functions & function) != 0;
    };
    XSizeHints size{};
    long supplied = 0;
    // Equal least and greatest sizes also rule out resizing and maximizing, whatever the Motif
    // hints say.
    bool fixed = XGetWMNormalHints(display, xid, &size, &supplied) && (size.flags & PMinSize) &&
                 (size.flags & PMaxSize) && size.min_width == size.max_width && size.min_height == size.max_height;
    return {allows(Close), allows(Minimize), allows(Maximize) && !fixed, allows(Resize) && !fixed};
}

std::optional<ShownBox> ShownMessageBox()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        auto* box = dynamic_cast<Gtk::MessageDialog*>(window);
        // A box that was created but is not on screen is passed over.
        if (box == nullptr || !box->get_mapped())
            continue;
        ShownBox shown{box->get_title(), box->property_text().get_value(), false};
        // The error icon sits in the row of the message area.
        std::vector<Gtk::Widget*> pending{box};
        // Walks the box's widgets with a stack of its own, as the icon's depth in the box is not
        // fixed here; it is known by its icon name.
        while (!pending.empty()) {
            Gtk::Widget* widget = pending.back();
            pending.pop_back();
            if (auto* image = dynamic_cast<Gtk::Image*>(widget);
                image != nullptr && image->get_visible() && image->property_icon_name().get_value() == "dialog-error")
                shown.errorIcon = true;
            if (auto* container = dynamic_cast<Gtk::Container*>(widget))
                for (Gtk::Widget* child : container->get_children())
                    pending.push_back(child);
        }
        return shown;
    }
    return std::nullopt;
}

ScreenPoint ScreenCorner(const toolkit::TForm& form)
{
    int x = 0, y = 0;
    // The origin of the window's own area, without a frame the window manager adds. The form must
    // be realized by now.
    WindowOf(form).get_window()->get_origin(x, y);
    return {x, y};
}

} // namespace contract
