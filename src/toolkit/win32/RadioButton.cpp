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

} // namespace

void TRadioButton::Connect()
{
    ControlRecord& button = ButtonOf(*this);
    // None selected at first, whatever the layout says.
    ::SendMessageW(button.window, BM_SETCHECK, BST_UNCHECKED, 0);
    Listening().records.push_back(&button);
    button.onCommand = [this, &button](UINT code) {
        // A button that takes the focus from the toolkit reports a click
        // that is none.
        if (code == BN_CLICKED && !button.form->focusingQuietly)
            Click();
        else if (code == BN_DOUBLECLICKED)
            DblClick();
    };
}

const void* TRadioButton::Group() const
{
    // The buttons of one container: the records of one parent.
    const ControlRecord& button = ButtonOf(*this);
    return button.form->Find(button.entry->parent);
}

void TRadioButton::ShowCaption(const std::string& Value)
{
    win32::SetControlText(ButtonOf(*this), Value);
}

std::string TRadioButton::ShownCaption() const
{
    return win32::ControlText(ButtonOf(*this));
}

void TRadioButton::ShowChecked(bool Value)
{
    ControlRecord& button = ButtonOf(*this);
    button.checked = Value;
    ::SendMessageW(button.window, BM_SETCHECK, Value ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TRadioButton::ShowCursor()
{
    ButtonOf(*this).handCursor = cursor_ == TCursor::crHandPoint;
}

} // namespace toolkit
