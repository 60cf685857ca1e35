#include "toolkit/Controls.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/gtk/Native.h"
#include "toolkit/gtk/ReadableLinks.h"

#include <gdkmm/cursor.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <giomm/resource.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace toolkit {

TControl::TControl(TForm* Owner, const std::string& Name)
    : owner_(Owner), name_(Name), connections_(std::make_unique<Connections>())
{
}

TControl::TControl(const std::string& Name, NativeHandle handle)
    : name_(Name), handle_(handle), connections_(std::make_unique<Connections>())
{
}

TControl::~TControl() = default;

TControl::Connections& TControl::Listening()
{
    return *connections_;
}

void TControl::ShowVisible(bool Value)
{
    gtk::WidgetOf(*this).set_visible(Value);
}

bool TControl::ShownVisible() const
{
    return gtk::WidgetOf(*this).get_visible();
}

namespace {

template <class W>
W& Expect(const TControl& control, const char* kind)
{
    if (auto* widget = dynamic_cast<W*>(&gtk::WidgetOf(control)))
        return *widget;
    throw std::logic_error("control " + control.Name() + " is no " + kind);
}

bool Inside(const Gtk::Widget& widget, const GdkEventButton& event)
{
    // Event coordinates are relative to the box's own window, which covers
    // exactly its allocation.
    return event.x >= 0 && event.y >= 0 && event.x < widget.get_allocated_width() &&
           event.y < widget.get_allocated_height();
}

} // namespace

// A label is clickable where the layout puts it in an event box with a window
// of its own: a bare label has no window to get the pointer's events or show
// a cursor.
void TLabel::Connect()
{
    Gtk::Label& label = Expect<Gtk::Label>(*this, "label");
    if (label.get_style_context()->has_class("link"))
        gtk::KeepReadable(label);
    auto* box = dynamic_cast<Gtk::EventBox*>(label.get_parent());
    if (box == nullptr || !box->get_visible_window())
        return;

    auto showHand = [box] { box->get_window()->set_cursor(Gdk::Cursor::create(box->get_display(), Gdk::HAND2)); };
    if (box->get_realized())
        showHand();
    Listening().Add(box->signal_realize().connect(showHand));

    // A click is a press and a release of the left button over the label.
    // The second press of a double click cancels its click, so a double
    // click counts once.
    auto pressed = std::make_shared<bool>(false);
    Listening().Add(box->signal_button_press_event().connect([pressed](GdkEventButton* event) {
        if (event->button == GDK_BUTTON_PRIMARY)
            *pressed = event->type == GDK_BUTTON_PRESS;
        return true;
    }));
    Listening().Add(box->signal_button_release_event().connect([this, box, pressed](GdkEventButton* event) {
        if (event->button != GDK_BUTTON_PRIMARY || !*pressed)
            return true;
        *pressed = false;
        if (Inside(*box, *event))
            Click();
        return true;
    }));
}

void TLabel::ShowCaption(const std::string& Value)
{
    Expect<Gtk::Label>(*this, "label").set_text(Value);
}

std::string TLabel::ShownCaption() const
{
    return Expect<Gtk::Label>(*this, "label").get_text();
}

struct NativePicture {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
};

void TImage::Connect()
{
    Expect<Gtk::Image>(*this, "picture control");
}

void TImage::DecodeJpegAhead(const std::string&)
{
    // libjpeg decodes the program's pictures in well under a millisecond: a
    // thread would cost more than it saves.
}

std::shared_ptr<const NativePicture> TImage::DecodePicture(const std::string& resource)
{
    Glib::RefPtr<const Glib::Bytes> bytes = Gio::Resource::lookup_data_global(gtk::ResourcePath(resource));
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(bytes->get_data(size));
    return std::make_shared<const NativePicture>(NativePicture{gtk::PixbufOf(DecodeJpeg(data, size))});
}

void TImage::ShowPicture(const NativePicture& picture)
{
    Expect<Gtk::Image>(*this, "picture control").set(picture.pixbuf);
}

void TGroupBox::Connect()
{
    Expect<Gtk::Frame>(*this, "group box");
}

void TGroupBox::ShowCaption(const std::string& Value)
{
    Expect<Gtk::Frame>(*this, "group box").set_label(Value);
}

std::string TGroupBox::ShownCaption() const
{
    return Expect<Gtk::Frame>(*this, "group box").get_label();
}

} // namespace toolkit
