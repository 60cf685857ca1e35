#include "toolkit/RadioButton.h"

#include "toolkit/win32/Native.h"

namespace toolkit {

namespace layout = win32::layout;
using win32::ControlRecord;

namespace {

ControlRecord& ButtonOf(const TRadioButton& control)
{
    return win32::Expect(control, layout::Kind::RadioButton, "radio button");
}

// Plain radio buttons select nothing themselves: the group is every radio
// button of the same container, and only this code changes their marks.
void Select(ControlRecord& button, bool value)
{
    if (value)
        for (const auto& other : button.form->records)
            if (other.get() != &button && other->entry->kind == layout::Kind::RadioButton &&
                std::string_view(other->entry->parent) == button.entry->parent && other->checked) {
                other->checked = false;
                ::SendMessageW(other->window, BM_SETCHECK, BST_UNCHECKED, 0);
            }
    button.checked = value;
    ::SendMessageW(button.window, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace

TRadioButton::TRadioButton(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() == nullptr)
        return;
    ControlRecord& button = ButtonOf(*this);
    Select(button, false); // none selected at first, whatever the layout says
    Listening().records.push_back(&button);
    button.onCommand = [this, &button](UINT code) {
        if (code == BN_CLICKED) {
            if (button.checked || button.form->focusingQuietly)
                return;
            Select(button, true);
            if (OnClick)
                OnClick(this);
        } else if (code == BN_DOUBLECLICKED) {
            if (OnDblClick)
                OnDblClick(this);
        }
    };
    button.handCursor = cursor_ == TCursor::crHandPoint;
}

std::string TRadioButton::Caption() const
{
    return Native() == nullptr ? std::string() : win32::ControlText(ButtonOf(*this));
}

void TRadioButton::SetCaption(const std::string& Value)
{
    if (Native() != nullptr)
        win32::SetControlText(ButtonOf(*this), Value);
}

bool TRadioButton::Checked() const
{
    return Native() != nullptr && ButtonOf(*this).checked;
}

void TRadioButton::SetChecked(bool Value)
{
    if (Native() == nullptr || Value == Checked())
        return;
    Select(ButtonOf(*this), Value);
    if (Value && OnClick)
        OnClick(this);
}

void TRadioButton::SetCursor(TCursor Value)
{
    cursor_ = Value;
    ApplyCursor();
}

void TRadioButton::ApplyCursor()
{
    if (Native() != nullptr)
        ButtonOf(*this).handCursor = cursor_ == TCursor::crHandPoint;
}

} // namespace toolkit
