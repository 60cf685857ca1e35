#pragma once

// The Win32 backend's side of the toolkit's objects. Only the backend
// includes this.
#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/win32/LayoutTables.h"

#include "platform/win32/Win32.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {
namespace win32 {

// One control of a form's layout as the backend made it. A TControl's
// NativeHandle points at its record, which lives as long as the form.
struct ControlRecord {
    const layout::Control* entry = nullptr;
    TForm::Native* form = nullptr; // the form that holds it
    HWND window = nullptr;    // labels, pictures, buttons, group boxes, the browser's place
    HMENU menu = nullptr;     // a menu bar or menu; for an item, the menu holding it
    HMENU submenu = nullptr;  // an item's submenu
    UINT command = 0;         // an item's or a control's command number
    int position = 0;         // an item's place in its menu
    std::string caption;      // an item's caption without its access key
    HFONT font = nullptr;     // a label's or a button's font, owned by the form
    bool link = false;        // drawn blue, with the hand cursor
    bool handCursor = false;
    bool checked = false;     // the selection it shows, for the keys that move to it
    bool pressed = false;     // a link's left button went down over it
    // What the control's class listens to: a command (a click, an item
    // chosen) with its notification code, a submenu opening.
    std::function<void(UINT code)> onCommand;
    std::function<void()> onSubmenuOpens;
};

} // namespace win32

struct TForm::Native {
    const win32::layout::Form* layout = nullptr;
    HWND window = nullptr;
    HMENU menuBar = nullptr;
    HACCEL accelerators = nullptr;
    std::vector<std::unique_ptr<win32::ControlRecord>> records;
    std::vector<HFONT> fonts;
    std::vector<HBITMAP> bitmaps;
    bool inModalLoop = false;
    // The toolkit moves the focus itself: a radio button's report of it is
    // no click.
    bool focusingQuietly = false;
    // The control that had the focus when the window was last active.
    win32::ControlRecord* lastFocus = nullptr;

    win32::ControlRecord* Find(const std::string& name) const;
    win32::ControlRecord* FindCommand(UINT command) const;
    win32::ControlRecord* FindControlWindow(HWND control) const;
    win32::ControlRecord* FindSubmenu(HMENU submenu) const;
};

// The records whose handlers a control set; cleared with the control.
struct TControl::Connections {
    std::vector<win32::ControlRecord*> records;
    ~Connections()
    {
        for (win32::ControlRecord* record : records) {
            record->onCommand = nullptr;
            record->onSubmenuOpens = nullptr;
        }
    }
};

struct TApplication::Native {
    bool comStarted = false;
    // Runs messages until `done` says so or the application terminates; a
    // quit request met on the way is put back for the outer loop.
    void RunLoop(const std::function<bool()>& done);
    bool TranslateForForms(MSG& message);
};

namespace win32 {

// A record from a control's NativeHandle, or null.
inline ControlRecord* RecordOf(NativeHandle handle)
{
    return reinterpret_cast<ControlRecord*>(handle);
}

inline NativeHandle HandleOf(ControlRecord* record)
{
    return reinterpret_cast<NativeHandle>(record);
}

// The record of a control of the expected kind; std::logic_error otherwise.
ControlRecord& Expect(const TControl& control, layout::Kind kind, const char* what);

// The bytes of a compiled-in resource by its name under the prefix ("pozadi.jpg").
std::vector<std::uint8_t> ResourceBytes(const std::string& name);

// The program's icon at the given size, shared; null when it has none.
HICON ProgramIcon(int size);

// A menu label: the toolkit's "_" access-key mark as Win32's "&".
std::wstring MenuLabel(const std::string& accessKeyLabel, const std::string& shortcut);

// Gives the items directly in `menu` their access keys from their captions.
void AssignAccessKeys(TForm::Native& form, HMENU menu);

// Sets a window's text from UTF-8 and sizes a label to it.
void SetControlText(ControlRecord& record, const std::string& text);
std::string ControlText(const ControlRecord& record);

// Hands a key meant for a page to the browser control that has the focus;
// true when the control took it.
bool TranslateBrowserKey(MSG& message);

// Shows the form's window, running OnShow first when it was hidden.
void ShowForm(TForm& form, bool bringToFront);

} // namespace win32
} // namespace toolkit
