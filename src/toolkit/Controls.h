#pragma once

#include "toolkit/Component.h"

#include <functional>
#include <memory>
#include <optional>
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
//
// Its properties live here: what code sets is kept in the control and handed
// to the backend's object when the form makes it, and then at each change;
// what code never set is read from the layout. The backend reports what the
// user does through one entry (Click), which runs the handler under the
// default error handler.
class TControl : public TComponent {
public:
    // The control named `Name` in the layout of `Owner`; a missing control is
    // a fault of the layout (std::logic_error), found when the window is
    // made. Without an owner the control stands for nothing and does nothing.
    TControl(TForm* Owner, const std::string& Name);
    ~TControl() override;

    const std::string& Name() const { return name_; }
    bool Visible() const;
    void SetVisible(bool Value);

    // Runs when the user clicks the control (chooses an item, for a menu).
    TNotifyEvent OnClick;

    // The user's click, as the backend reports it.
    virtual void Click();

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

    // Runs `handler` for this control under the default error handler: the
    // one way a user's action reaches the program.
    void Raise(const TNotifyEvent& handler);

    // Once the control has its object: the backend checks its kind and
    // listens to it (Connect), then the control hands it every property
    // set so far (Push).
    virtual void Connect();
    virtual void Push();

    // The caption, for the kinds that show one (HasCaption): what code set,
    // else the layout's.
    std::string CaptionText() const;
    void SetCaptionText(const std::string& Value);
    virtual bool HasCaption() const { return false; }
    virtual void ShowCaption(const std::string& Value);
    virtual std::string ShownCaption() const;

    TForm* Owner() const { return owner_; }

private:
    friend class TForm;
    // Takes the object of the owner's window, which is made.
    void Bind();

    void ShowVisible(bool Value);
    bool ShownVisible() const;

    TForm* owner_ = nullptr;
    std::string name_;
    NativeHandle handle_ = nullptr;
    std::unique_ptr<Connections> connections_;
    std::optional<bool> visible_;
    std::optional<std::string> caption_;
};

// A text on a form. Where the layout makes it clickable (a link), the pointer
// turns into a hand over it and OnClick runs when the left button is pressed
// and released over it; a double click counts once.
class TLabel : public TControl {
public:
    TLabel(TForm* Owner, const std::string& Name);

    std::string Caption() const { return CaptionText(); }
    void SetCaption(const std::string& Value) { SetCaptionText(Value); }

protected:
    void Connect() override;
    bool HasCaption() const override { return true; }
    void ShowCaption(const std::string& Value) override;
    std::string ShownCaption() const override;
};

// A decoded picture as the backend shows it.
struct NativePicture;

// A picture control; it draws its picture unscaled from its top left corner.
class TImage : public TControl {
public:
    TImage(TForm* Owner, const std::string& Name);

    // Shows the JPEG picture stored under `resource` in the program's
    // resources; throws toolkit::Exception when it is no JPEG.
    void LoadJpegPicture(const std::string& resource);

    // Starts decoding the picture stored under `resource` while the program
    // goes on (where the backend's decoder takes long enough for that to
    // pay), for the next LoadJpegPicture of it to take: that load shows it,
    // or throws its error, as without. May come before Application's
    // Initialize.
    static void DecodeJpegAhead(const std::string& resource);

protected:
    void Connect() override;
    void Push() override;

private:
    static std::shared_ptr<const NativePicture> DecodePicture(const std::string& resource);
    void ShowPicture(const NativePicture& picture);

    std::shared_ptr<const NativePicture> picture_;
};

// A frame with a caption around other controls.
class TGroupBox : public TControl {
public:
    TGroupBox(TForm* Owner, const std::string& Name);

    std::string Caption() const { return CaptionText(); }
    void SetCaption(const std::string& Value) { SetCaptionText(Value); }

protected:
    void Connect() override;
    bool HasCaption() const override { return true; }
    void ShowCaption(const std::string& Value) override;
    std::string ShownCaption() const override;
};

} // namespace toolkit
