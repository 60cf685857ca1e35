#pragma once

#include <gtkmm/radiobutton.h>

#include <functional>

namespace toolkit {

// A radio button of a stored layout, with the selection rules the program's
// dialogs rely on:
// - the buttons that share a container (a group box) form one group, and
//   none of them is selected at first;
// - selecting a button that is not selected, by a click or by SetChecked,
//   clears the others of its group without running their handlers and then
//   runs its OnClick once;
// - selecting the selected button, or clearing any button, runs nothing, so
//   a click on the selected button does nothing;
// - a double click acts as a click followed by OnDblClick.
class TRadioButton {
public:
    explicit TRadioButton(Gtk::RadioButton& button);
    ~TRadioButton();
    TRadioButton(const TRadioButton&) = delete;
    TRadioButton& operator=(const TRadioButton&) = delete;

    bool Checked() const;
    // OnClick runs here, on the caller's stack, so what it raises reaches the
    // caller; after a click the default error handler reports it.
    void SetChecked(bool checked);

    // The mouse pointer's shape over the button, a CSS cursor name ("pointer").
    void SetCursor(const char* cursorName);

    Gtk::RadioButton& Button() const { return button_; }

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

private:
    void ApplyCursor();

    Gtk::RadioButton& button_;
    GtkRadioButton* noSelection_; // owned by the group's container
    const char* cursorName_ = nullptr;
    bool quiet_ = false; // selection changed from SetChecked, which runs OnClick itself
    sigc::connection toggled_;
    sigc::connection pressed_;
    sigc::connection realized_;
};

} // namespace toolkit
