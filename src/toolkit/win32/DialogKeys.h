#pragma once

#include "toolkit/win32/Native.h"

namespace toolkit::win32 {

// The keys a form's controls move by, as in every dialog: Tab and Shift+Tab
// go from group to group in layout order (a radio group takes the focus on
// its selected button, or its first); the arrows move within a radio group
// and select as they move, up to its ends; Alt and a button's access key select it; Escape
// closes a dialog as its close box does (with Shift, Ctrl or Alt it does
// nothing). True when the key was taken.
bool HandleDialogKey(TForm& form, const MSG& message);

// Gives the focus to a control without the click that a radio button would
// report for it.
void FocusQuietly(TForm::Native& form, ControlRecord& control);

// Where the focus goes when the form becomes active: back to the control
// that had it, or to the first stop.
void RestoreFocus(TForm::Native& form);
void RememberFocus(TForm::Native& form);

// A caption as a button or group box shows it: the toolkit's "_" access-key
// mark as Win32's "&" where the layout gives the control an access key,
// every other "&" doubled; and back.
std::wstring ButtonText(const ControlRecord& record, const std::string& caption);
std::string ButtonCaption(const ControlRecord& record, const std::wstring& text);

} // namespace toolkit::win32
