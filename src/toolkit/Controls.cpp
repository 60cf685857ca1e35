// What a control does the same way on every backend: it keeps its
// properties, hands them to its backend's object, and raises its events.
#include "toolkit/Controls.h"

#include "toolkit/Form.h"
#include "toolkit/Guard.h"
#include "toolkit/Menus.h"
#include "toolkit/RadioButton.h"

#include <stdexcept>

namespace toolkit {

NativeHandle TControl::Native() const
{
    // Asking for the handle may build the whole window. Without an owner it stays null, so callers
    // test the result.
    if (handle_ == nullptr && owner_ != nullptr)
        owner_->Build();
    return handle_;
}

void TControl::Bind()
{
    handle_ = owner_->ControlHandle(name_);
    Connect();
    Push();
}

void TControl::Connect() {}

void TControl::Push()
{
    // An empty optional means code never set the value, so the layout's own stays in force.
    if (visible_)
        ShowVisible(*visible_);
    if (caption_)
        ShowCaption(*caption_);
}

std::string TControl::CaptionText() const
{
    if (caption_)
        return *caption_;
    // Reading a caption that was never set builds the window, and the text is not kept, so each
    // call asks the backend again.
    return Native() != nullptr ? ShownCaption() : std::string();
}

void TControl::SetCaptionText(const std::string& Value)
{
    // Stored even before the control is bound, because Push delivers it once Bind has run.
    caption_ = Value;
    if (Bound())
        ShowCaption(Value);
}

void TControl::ShowCaption(const std::string&)
{
    throw std::logic_error("no caption on control " + name_);
}

std::string TControl::ShownCaption() const
{
    throw std::logic_error("no caption on control " + name_);
}

bool TControl::Visible() const
{
    if (visible_)
        return *visible_;
    return Native() != nullptr && ShownVisible();
}

void TControl::SetVisible(bool Value)
{
    visible_ = Value;
    if (Bound())
        ShowVisible(Value);
}

void TControl::Raise(const TNotifyEvent& handler)
{
    RaiseEvent(handler, this);
}

void TControl::Click()
{
    Raise(OnClick);
}

TLabel::TLabel(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

TGroupBox::TGroupBox(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

TMenuItem::TMenuItem(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

TMainMenu::TMainMenu(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

TImage::TImage(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

void TImage::LoadJpegPicture(const std::string& resource)
{
    // Decoding comes first, so a bad picture throws even when the control is unbound, and the
    // earlier picture stays.
    picture_ = DecodePicture(resource);
    if (Bound())
        ShowPicture(*picture_);
}

void TImage::Push()
{
    TControl::Push();
    if (picture_)
        ShowPicture(*picture_);
}

// The radio rules, once for every backend.
TRadioButton::TRadioButton(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

bool TRadioButton::Checked() const
{
    return checked_;
}

void TRadioButton::SetChecked(bool Value)
{
    if (Value == checked_)
        return;
    // Unchecking raises no event and checks no other button, so the group may be left with none
    // chosen.
    if (!Value) {
        checked_ = false;
        if (Bound())
            ShowChecked(false);
        return;
    }
    Select();
    // Called directly, unlike in Click, so an exception from the handler reaches the code that set
    // the value.
    if (OnClick)
        OnClick(this);
}

void TRadioButton::Click()
{
    if (checked_)
        return;
    Select();
    Raise(OnClick);
}

void TRadioButton::DblClick()
{
    Raise(OnDblClick);
}

void TRadioButton::Select()
{
    // The group is the layout's: the window is made to know it.
    if (Native() != nullptr) {
        const void* group = Group();
        for (const std::unique_ptr<TControl>& control : Owner()->controls_) {
            auto* other = dynamic_cast<TRadioButton*>(control.get());
            // Bound is tested before Group, so only buttons that have their backend object are
            // asked for their group.
            if (other == nullptr || other == this || !other->checked_ || !other->Bound() || other->Group() != group)
                continue;
            // The button losing its check raises no event: with A checked, a click on B clears A,
            // checks B and runs only B's OnClick.
            other->checked_ = false;
            other->ShowChecked(false);
        }
    }
    // Native may just have built the window, whose Push showed the old unchecked state, so the new
    // state must be shown afterwards.
    checked_ = true;
    if (Bound())
        ShowChecked(true);
}

void TRadioButton::SetCursor(TCursor Value)
{
    cursor_ = Value;
    if (Bound())
        ShowCursor();
}

void TRadioButton::Push()
{
    TControl::Push();
    // Sent unconditionally, unlike visibility and caption, so the state kept here replaces
    // whatever the layout gave.
    ShowChecked(checked_);
    ShowCursor();
}

} // namespace toolkit
