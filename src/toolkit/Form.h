#pragma once

#include "toolkit/Component.h"
#include "toolkit/Controls.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

// When a form makes its window and controls out of its layout.
enum class TLayoutBuild {
    AtCreation,
    // At the first use that needs them: showing the form, or reading from it
    // what only the layout knows. What is set before then (captions, the
    // position, pictures, selections, handlers) is kept by the form and its
    // controls and handed to the window when it is made, so the form acts
    // as if made at creation. For windows that may never be shown, whose
    // making need not delay the program's start.
    OnFirstUse,
};

// A window laid out by a stored layout in the program's resources. A derived
// class names its layout and picks its controls out of it by their layout
// names in its constructor:
//   TForm5() : TForm("Unit5.ui", "Form5"), tecka_1(Control<TRadioButton>("tecka_1")) ...
// and assigns its handlers to the events. Closing the main form ends the
// program; closing any other window only hides it.
class TForm : public TComponent {
public:
    // The window `Name` of the layout stored under `LayoutResource` (a name
    // under the application's resource prefix).
    TForm(const std::string& LayoutResource, const std::string& Name, TLayoutBuild When = TLayoutBuild::AtCreation);
    ~TForm() override;

    // The same as constructing T, for callers that hold windows themselves.
    template <class T>
    static std::unique_ptr<T> Load()
    {
        return std::make_unique<T>();
    }

    const std::string& Name() const { return name_; }
    bool IsMainForm() const;

    std::string Caption() const;
    void SetCaption(const std::string& Value);

    bool Visible() const;
    void SetVisible(bool Value);
    // Shows the window and brings it to the front.
    void Show();
    void Hide();
    // As the close button does.
    void Close();

    // Shows the window modally and returns when it is closed.
    void ShowModal();

    // The caption of a control by its layout name: the window's own caption
    // when `control` is the window's name, otherwise that of a menu item,
    // label, group box or button.
    void SetCaption(const std::string& control, const std::string& text);
    std::string Caption(const std::string& control) const;

    // Runs OnCreate under the default error handler.
    void RunCreateHandler();
    // Runs OnShow under the default error handler; the backends call it
    // before a hidden window appears.
    void RunShowHandler();

    TNotifyEvent OnCreate; // run once at creation
    TNotifyEvent OnShow;   // run at every show before the window appears

    // Whether the window and its controls are made yet (TLayoutBuild).
    bool Built() const { return built_; }
    // Makes them now, unless they are made.
    void Build() const;

    // The backend's window and layout; made first when not yet made.
    struct Native;
    Native& Backend() const
    {
        Build();
        return *native_;
    }

    // The backend's object of the control named `name`; std::logic_error
    // when the layout has none.
    NativeHandle ControlHandle(const std::string& name) const;

protected:
    // The layout's control `name` as a T, owned by the form.
    template <class T>
    T* Control(const std::string& name)
    {
        auto control = std::make_unique<T>(this, name);
        T* result = control.get();
        Adopt(std::move(control));
        return result;
    }

    // A handler of the derived form as an event.
    template <class T>
    TNotifyEvent Handler(void (T::*method)(TObject* Sender))
    {
        return toolkit::Handler(static_cast<T*>(this), method);
    }

    // Where the window first appears on the screen, as laid out.
    void SetStoredPosition(int left, int top);

    // A dialog's frame: a single border that cannot be resized, and a title
    // bar with the system menu and the close button only. A window laid out
    // as a dialog has it from the start.
    void UseDialogBorder();

private:
    friend class TRadioButton; // finds the buttons of its group

    // Takes the control over; a form that is made binds it at once.
    void Adopt(std::unique_ptr<TControl> control);

    // The backend's part of Build: the window and the controls of the layout.
    void MakeNative();
    // What the form keeps, handed to its window.
    void ShowCaption(const std::string& Value);
    std::string ShownCaption() const;
    void ShowPosition(int left, int top);
    void ShowDialogBorder();
    // The caption of a layout control that has no control object.
    void ShowControlCaption(const std::string& control, const std::string& text);
    std::string ShownControlCaption(const std::string& control) const;

    std::string name_;
    std::string layoutResource_;
    std::unique_ptr<Native> native_;
    std::vector<std::unique_ptr<TControl>> controls_;
    bool built_ = false;

    std::optional<std::string> caption_;
    std::optional<std::pair<int, int>> position_;
    bool dialogBorder_ = false;
    // Captions set by name on layout controls without a control object.
    std::map<std::string, std::string> captions_;
};

} // namespace toolkit
