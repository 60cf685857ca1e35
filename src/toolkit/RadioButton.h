#pragma once

#include "toolkit/Controls.h"

namespace toolkit {

// A radio button of a stored layout, with the selection rules the program's
// dialogs rely on:
// - the buttons that share a container (a group box) form one group, and
//   none of them is selected at first;
// - selecting a button that is not selected, by a click, the keyboard or
//   SetChecked, clears the others of its group without running their
//   handlers and then runs its OnClick once;
// - selecting the selected button, or clearing any button, runs nothing, so
//   a click on the selected button does nothing;
// - a double click acts as a click followed by OnDblClick.
class TRadioButton : public TControl {
public:
    TRadioButton(TForm* Owner, const std::string& Name);

    std::string Caption() const { return CaptionText(); }
    void SetCaption(const std::string& Value) { SetCaptionText(Value); }

    bool Checked() const;
    // OnClick runs here, on the caller's stack, so what it raises reaches the
    // caller; after a click the default error handler reports it.
    void SetChecked(bool Value);

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor Value);

    TNotifyEvent OnDblClick;

    // The user's click and double click, as the backend reports them.
    void Click() override;
    void DblClick();

protected:
    void Connect() override;
    void Push() override;
    bool HasCaption() const override { return true; }
    void ShowCaption(const std::string& Value) override;
    std::string ShownCaption() const override;

private:
    // Selects this button and clears the others of its group.
    void Select();
    // What the backend makes of the group: the same for the buttons of one
    // container.
    const void* Group() const;

    void ShowChecked(bool Value);
    void ShowCursor();

    bool checked_ = false;
    TCursor cursor_ = TCursor::crDefault;
};

} // namespace toolkit
