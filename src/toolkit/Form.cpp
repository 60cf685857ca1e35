#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Guard.h"
#include "toolkit/MenuBarClicks.h"
#include "toolkit/Menus.h"

#include <gtkmm/button.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>

namespace toolkit {

TForm::TForm(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout)
    : Gtk::Window(window), layout_(layout), name_(gtk_buildable_get_name(GTK_BUILDABLE(window)))
{
    get_style_context()->add_class("kalmeo-form");
    for (const Glib::RefPtr<Glib::Object>& object : layout_->get_objects()) {
        if (auto* menu = dynamic_cast<Gtk::MenuShell*>(object.get()))
            AssignAccessKeys(*menu);
        if (auto* bar = dynamic_cast<Gtk::MenuBar*>(object.get()))
            ActOnSingleClick(*bar);
    }
}

TForm::~TForm() = default;

bool TForm::IsMainForm() const
{
    return Application->MainForm() == this;
}

void TForm::RunCreateHandler()
{
    if (!OnCreate)
        return;
    try {
        OnCreate();
    } catch (...) {
        ReportCurrentException();
    }
}

void TForm::ShowModal()
{
    TForm* main = Application->MainForm();
    if (main != nullptr && main != this)
        set_transient_for(*main);
    set_modal(true);
    Application->RunModal(*this);
    set_modal(false);
}

Glib::RefPtr<Glib::Object> TForm::Object(const std::string& name) const
{
    return layout_->get_object(name);
}

void TForm::SetCaption(const std::string& control, const Glib::ustring& text)
{
    if (control == name_) {
        set_title(text);
        return;
    }
    Glib::RefPtr<Glib::Object> object = Object(control);
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(object.get()))
        SetMenuCaption(*item, text);
    else if (auto* label = dynamic_cast<Gtk::Label*>(object.get()))
        label->set_text(text);
    else if (auto* frame = dynamic_cast<Gtk::Frame*>(object.get()))
        frame->set_label(text);
    else if (auto* button = dynamic_cast<Gtk::Button*>(object.get()))
        button->set_label(text);
    else
        throw std::logic_error("no caption on control " + control);
}

Glib::ustring TForm::Caption(const std::string& control) const
{
    if (control == name_)
        return get_title();
    Glib::RefPtr<Glib::Object> object = Object(control);
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(object.get()))
        return MenuCaption(*item);
    if (auto* label = dynamic_cast<Gtk::Label*>(object.get()))
        return label->get_text();
    if (auto* frame = dynamic_cast<Gtk::Frame*>(object.get()))
        return frame->get_label();
    if (auto* button = dynamic_cast<Gtk::Button*>(object.get()))
        return button->get_label();
    throw std::logic_error("no caption on control " + control);
}

void TForm::SetStoredPosition(int left, int top)
{
    set_position(Gtk::WIN_POS_NONE);
    move(left, top);
}

void TForm::UseDialogBorder()
{
    set_resizable(false);
    // Window managers read these hints when the window is mapped.
    auto applyHints = [this] {
        Glib::RefPtr<Gdk::Window> window = get_window();
        window->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);
        window->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
    };
    if (get_realized())
        applyHints();
    signal_realize().connect(Guarded(applyHints));
}

bool TForm::on_delete_event(GdkEventAny*)
{
    // Closing the main form ends the program; closing any other window only
    // hides it, so it keeps its texts and state for the next show.
    if (IsMainForm())
        Application->Terminate();
    else
        hide();
    return true;
}

void TForm::on_show()
{
    if (OnShow) {
        try {
            OnShow();
        } catch (...) {
            ReportCurrentException();
        }
    }
    Gtk::Window::on_show();
}

} // namespace toolkit
