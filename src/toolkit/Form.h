#pragma once

#include <glibmm/refptr.h>
#include <glibmm/ustring.h>
#include <gtkmm/builder.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace toolkit {

// A window laid out by a stored layout (a GtkBuilder file in the compiled-in
// resources). A derived class names its layout with
//   static constexpr const char* LayoutResource = "/org/kalmeo/player/UnitN.ui";
//   static constexpr const char* LayoutName = "FormN";   // the window's id
// and picks its controls out of the layout in its constructor.
class TForm : public Gtk::Window {
public:
    TForm(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);
    ~TForm() override;

    template <class T>
    static std::unique_ptr<T> Load()
    {
        Glib::RefPtr<Gtk::Builder> layout = Gtk::Builder::create_from_resource(T::LayoutResource);
        T* form = nullptr;
        layout->get_widget_derived(T::LayoutName, form);
        if (form == nullptr)
            throw std::logic_error(std::string("layout without window ") + T::LayoutName);
        return std::unique_ptr<T>(form);
    }

    // Shows the window modally and returns when it is closed.
    void ShowModal();

    // The text a control shows: the window's own caption when `control` is the
    // window's name, otherwise the caption of a menu item, label, frame or button.
    void SetCaption(const std::string& control, const Glib::ustring& text);
    Glib::ustring Caption(const std::string& control) const;

    const std::string& Name() const { return name_; }
    bool IsMainForm() const;

    // Runs the creation handler under the default error handler.
    void RunCreateHandler();

protected:
    // A control of the stored layout; a missing one is a fault of the layout.
    template <class W>
    W* Control(const char* name) const
    {
        W* widget = nullptr;
        layout_->get_widget(name, widget);
        if (widget == nullptr)
            throw std::logic_error(std::string("layout without control ") + name);
        return widget;
    }
    Glib::RefPtr<Glib::Object> Object(const std::string& name) const;

    // Where the window first appears on the screen, as laid out.
    void SetStoredPosition(int left, int top);

    // A dialog's frame: a single border that cannot be resized, and a title
    // bar with the system menu and the close button only.
    void UseDialogBorder();

    std::function<void()> OnCreate; // FormCreate, run once at creation
    std::function<void()> OnShow;   // FormShow, run at every show before the window maps

private:
    bool on_delete_event(GdkEventAny* event) override;
    void on_show() override;

    Glib::RefPtr<Gtk::Builder> layout_;
    std::string name_;
};

} // namespace toolkit
