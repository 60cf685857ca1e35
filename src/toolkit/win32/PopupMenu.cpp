#include "toolkit/PopupMenu.h"

#include "toolkit/Application.h"
#include "toolkit/win32/Native.h"

namespace toolkit {

namespace layout = win32::layout;

TPopupMenu::TPopupMenu(TForm* Owner, const std::string& Name) : TControl(Owner, Name) {}

void TPopupMenu::Connect()
{
    win32::Expect(*this, layout::Kind::Menu, "menu");
}

TPopupMenu::TPopupMenu(MadeByBackend, NativeHandle menu) : TControl("", menu) {}

std::unique_ptr<TPopupMenu> TPopupMenu::ForMenu(NativeHandle menu)
{
    return std::unique_ptr<TPopupMenu>(new TPopupMenu(MadeByBackend{}, menu));
}

void TPopupMenu::Popup(int X, int Y)
{
    win32::ControlRecord* record = win32::RecordOf(Native());
    if (record == nullptr || record->form == nullptr || Application->Terminated())
        return;
    // The menu belongs to the foreground window where that is one of ours
    // (the tray's window brings itself there first), or it would not close
    // when the user clicks elsewhere.
    HWND owner = ::GetForegroundWindow();
    if (owner == nullptr || ::GetWindowThreadProcessId(owner, nullptr) != ::GetCurrentThreadId())
        owner = record->form->window;
    // The chosen item comes back here, so its handler has run when Popup
    // returns.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        record->menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, X, Y, 0, owner,
        nullptr));
    if (chosen == 0)
        return;
    if (win32::ControlRecord* item = record->form->FindCommand(chosen); item != nullptr && item->onCommand)
        item->onCommand(0);
}

platform::MenuHandle TPopupMenu::Handle() const
{
    win32::ControlRecord* record = win32::RecordOf(Native());
    return record == nullptr ? nullptr : reinterpret_cast<platform::MenuHandle>(record->menu);
}

} // namespace toolkit
