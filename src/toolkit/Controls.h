#pragma once

#include "toolkit/Component.h"

#include <functional>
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

    // The backend's object (a GTK widget, a Win32 window); the owner's
    // window is made first when not yet made.
    NativeHandle Native() const;

    // What the backend listens to for this control; released with it.
    struct Connections;

protected:
    // A control for an object the backend made itself, not from a layout.
    TControl(const std::string& Name, NativeHandle handle);

    Connections& Listening();

    // Whether the control has its backend's object yet; asks for nothing.
    bool Bound() const { return handle_ != nullptr; }
    // Runs `bind` once the control has its backend's object: at once, or
    // when its owner is built (TLayoutBuild::OnFirstUse).
    void WhenBound(std::function<void()> bind);
    // On a control whose owner is not built yet, keeps `write` for the build
    // and returns true; otherwise returns false and keeps nothing.
    bool Later(std::function<void()> write);

private:
    TForm* owner_ = nullptr;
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
