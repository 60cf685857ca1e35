#pragma once

#include "toolkit/Component.h"

#include <memory>
#include <string>

namespace toolkit {

class TForm;

// What a backend's control is made of (a GTK widget, a Win32 window), opaque
// to everything above the backend.
struct NativeObject;
using NativeHandle = NativeObject*;

// The mouse pointer's shape over a control.
enum class TCursor { crDefault, crHandPoint };

// A control of a form's stored layout, found by its layout name. It lives as
// long as its form, which owns it.
class TControl : public TComponent {
public:
    // The control named `Name` in the layout of `Owner`; a missing control is
    // a fault of the layout (std::logic_error). Without an owner the control
    // stands for nothing and does nothing.
    TControl(TForm* Owner, const std::string& Name);
    ~TControl() override;

    const std::string& Name() const { return name_; }
    bool Visible() const;
    void SetVisible(bool Value);

    // The backend's object (a GTK widget, a Win32 window).
    NativeHandle Native() const { return handle_; }

    // What the backend listens to for this control; released with it.
    struct Connections;

protected:
    // A control for an object the backend made itself, not from a layout.
    TControl(const std::string& Name, NativeHandle handle);

    Connections& Listening();

private:
    std::string name_;
    NativeHandle handle_ = nullptr;
    std::unique_ptr<Connections> connections_;
};

// A text on a form. Where the layout makes it clickable (a link), the pointer
// turns into a hand over it and OnClick runs when the left button is pressed
// and released over it; a double click counts once.
class TLabel : public TControl {
public:
    TLabel(TForm* Owner, const std::string& Name);

    std::string Caption() const;
    void SetCaption(const std::string& Value);

    TNotifyEvent OnClick;
};

// A picture control; it draws its picture unscaled from its top left corner.
class TImage : public TControl {
public:
    TImage(TForm* Owner, const std::string& Name);

    // Shows the JPEG picture stored under `resource` in the program's
    // resources; throws toolkit::Exception when it is no JPEG.
    void LoadJpegPicture(const std::string& resource);
};

// A frame with a caption around other controls.
class TGroupBox : public TControl {
public:
    TGroupBox(TForm* Owner, const std::string& Name);

    std::string Caption() const;
    void SetCaption(const std::string& Value);
};

} // namespace toolkit
