#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Guard.h"
#include "toolkit/gtk/DialogKeys.h"
#include "toolkit/gtk/MenuBarClicks.h"
#include "toolkit/gtk/Native.h"
#include "toolkit/gtk/Placement.h"

#include <gtkmm/button.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>

namespace toolkit {

TForm::TForm(const std::string& LayoutResource, const std::string& Name, TLayoutBuild When)
    : name_(Name), layoutResource_(LayoutResource), native_(std::make_unique<Native>())
{
    if (When == TLayoutBuild::AtCreation)
        Build();
}

void TForm::MakeNative()
{
    Glib::RefPtr<Gtk::Builder> layout = Gtk::Builder::create_from_resource(gtk::ResourcePath(layoutResource_));
    Gtk::Window* made = nullptr;
    layout->get_widget(name_, made);
    if (made == nullptr)
        throw std::logic_error("layout without window " + name_);
    native_->layout = std::move(layout);
    native_->window = made;

    Gtk::Window& window = *made;
    window.get_style_context()->add_class("toolkit-form");
    for (const Glib::RefPtr<Glib::Object>& object : native_->layout->get_objects()) {
        if (auto* menu = dynamic_cast<Gtk::MenuShell*>(object.get()))
            gtk::AssignAccessKeys(*menu);
        if (auto* bar = dynamic_cast<Gtk::MenuBar*>(object.get()))
            ActOnSingleClick(*bar);
    }
    CloseOnEscape(window, [this] { return !IsMainForm(); });
    MoveInGroupsWithEveryArrow(window);
    // A dialog's layout asks for a dialog's frame: the close box only, so
    // that it can be neither minimised (with the program under it) nor
    // resized.
    if (window.get_type_hint() == Gdk::WINDOW_TYPE_HINT_DIALOG) {
        dialogBorder_ = true;
        // Window managers that minimise a dialog whatever its hints say
        // (openbox) take the window under it along: both come back at once.
        native_->connections.push_back(window.signal_window_state_event().connect([&window](GdkEventWindowState* event) {
            if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
                window.deiconify();
                if (Gtk::Window* owner = window.get_transient_for(); owner != nullptr && owner->get_visible())
                    owner->deiconify();
            }
            return false;
        }));
    }
    // A window that appears takes the focus. Asked for before it can be
    // viewed, the X server refuses it, and without a window manager nothing
    // would ask again.
    native_->connections.push_back(window.signal_map_event().connect([&window](GdkEventAny*) {
        // Hidden again meanwhile, it stays so.
        if (window.get_mapped())
            window.present();
        return false;
    }));
    // Closing the main form ends the program; closing any other window only
    // hides it, so it keeps its texts and state for the next show.
    native_->connections.push_back(window.signal_delete_event().connect([this](GdkEventAny*) {
        if (IsMainForm())
            Application->Terminate();
        else
            Hide();
        return true;
    }));
}

TForm::~TForm()
{
    for (sigc::connection& connection : native_->connections)
        connection.disconnect();
    // The controls let go of their widgets before the window takes them along.
    controls_.clear();
    delete native_->window;
}

std::string TForm::ShownCaption() const
{
    return Backend().window->get_title();
}

void TForm::ShowCaption(const std::string& Value)
{
    native_->window->set_title(Value);
}

bool TForm::Visible() const
{
    return built_ && native_->window->get_visible();
}

void TForm::SetVisible(bool Value)
{
    // A window not made yet is hidden already.
    if (!Value && !built_)
        return;
    if (Value && !Visible())
        RunShowHandler();
    Backend().window->set_visible(Value);
}

void TForm::Show()
{
    if (!Visible())
        RunShowHandler();
    Backend().window->present();
}

void TForm::Hide()
{
    if (built_)
        native_->window->hide();
}

void TForm::Close()
{
    if (built_)
        native_->window->close();
}

void TForm::ShowModal()
{
    Gtk::Window& window = *Backend().window;
    TForm* main = Application->MainForm();
    if (main != nullptr && main != this)
        window.set_transient_for(gtk::WindowOf(*main));
    window.set_modal(true);
    if (!window.get_visible())
        RunShowHandler();
    Application->Backend().RunModal(window);
    window.set_modal(false);
}

NativeHandle TForm::ControlHandle(const std::string& name) const
{
    auto* widget = dynamic_cast<Gtk::Widget*>(Backend().layout->get_object(name).get());
    if (widget == nullptr)
        throw std::logic_error("layout without control " + name);
    return gtk::HandleOf(*widget);
}

void TForm::ShowControlCaption(const std::string& control, const std::string& text)
{
    Glib::RefPtr<Glib::Object> object = native_->layout->get_object(control);
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(object.get()))
        gtk::SetMenuCaption(*item, text);
    else if (auto* label = dynamic_cast<Gtk::Label*>(object.get()))
        label->set_text(text);
    else if (auto* frame = dynamic_cast<Gtk::Frame*>(object.get()))
        frame->set_label(text);
    else if (auto* button = dynamic_cast<Gtk::Button*>(object.get()))
        button->set_label(text);
    else
        throw std::logic_error("no caption on control " + control);
}

std::string TForm::ShownControlCaption(const std::string& control) const
{
    Glib::RefPtr<Glib::Object> object = Backend().layout->get_object(control);
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(object.get()))
        return gtk::MenuCaption(*item);
    if (auto* label = dynamic_cast<Gtk::Label*>(object.get()))
        return label->get_text();
    if (auto* frame = dynamic_cast<Gtk::Frame*>(object.get()))
        return frame->get_label();
    if (auto* button = dynamic_cast<Gtk::Button*>(object.get()))
        return button->get_label();
    throw std::logic_error("no caption on control " + control);
}

void TForm::ShowPosition(int left, int top)
{
    native_->window->set_position(Gtk::WIN_POS_NONE);
    gtk::PlaceAsLaidOut(*native_->window, left, top);
}

void TForm::ShowDialogBorder()
{
    Gtk::Window& window = *native_->window;
    window.set_resizable(false);
    // Window managers read these hints when the window is mapped.
    auto applyHints = [&window] {
        Glib::RefPtr<Gdk::Window> frame = window.get_window();
        frame->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);
        frame->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
    };
    if (window.get_realized())
        applyHints();
    native_->connections.push_back(window.signal_realize().connect(applyHints));
}

} // namespace toolkit
