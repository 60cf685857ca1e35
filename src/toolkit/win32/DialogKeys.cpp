/*
 * Moves the focus and the selection among a form's radio buttons by keyboard, and converts
 * captions between the toolkit's access-key marks and Win32's. HandleDialogKey sorts a message
 * into a Tab move, an arrow move, an access key or Escape. The moves work out groups and stops
 * afresh from the form's records each time, so hidden or disabled buttons drop out at once. They
 * set the focus through FocusQuietly, and where a button is to be selected they call its onCommand
 * themselves. RememberFocus and RestoreFocus share the form's lastFocus.
 */
#include "toolkit/win32/DialogKeys.h"

#include "toolkit/Characters.h"

#include "platform/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>

#include <vector>

namespace toolkit::win32 {
namespace {

bool Held(int key)
{
    // The high bit of the state means down, which makes the short negative.
    return ::GetKeyState(key) < 0;
}

// Only radio buttons that are visible and enabled count; links and the browser are no stops.
bool TakesFocus(const ControlRecord& record)
{
    return record.entry->kind == layout::Kind::RadioButton && record.window != nullptr &&
           ::IsWindowVisible(record.window) && ::IsWindowEnabled(record.window);
}

// The radio buttons of the record's group, in layout order.
std::vector<ControlRecord*> GroupOf(TForm::Native& form, const ControlRecord& member)
{
    std::vector<ControlRecord*> group;
    // Buttons belong together when their parents' names are equal; the names are compared as text,
    // not as pointers.
    for (const auto& record : form.records)
        if (TakesFocus(*record) && std::string_view(record->entry->parent) == member.entry->parent)
            group.push_back(record.get());
    return group;
}

// One stop per group: its selected button, or its first.
std::vector<ControlRecord*> TabStops(TForm::Native& form)
{
    std::vector<ControlRecord*> stops;
    for (const auto& record : form.records) {
        if (!TakesFocus(*record))
            continue;
        const std::vector<ControlRecord*> group = GroupOf(form, *record);
        // The group is never empty here, as the record itself has just passed TakesFocus.
        ControlRecord* stop = group.front();
        for (ControlRecord* member : group)
            if (member->checked)
                stop = member;
        // Each button of a group leads to the same stop, which is kept once. Groups {a1, a2
        // checked} and {b1, b2} give a2, b1.
        if (std::find(stops.begin(), stops.end(), stop) == stops.end())
            stops.push_back(stop);
    }
    return stops;
}

ControlRecord* Focused(TForm::Native& form)
{
    HWND focus = ::GetFocus();
    // A null focus must not be looked up: menu records have a null window and would match it.
    return focus != nullptr ? form.FindControlWindow(focus) : nullptr;
}

void MoveTab(TForm::Native& form, bool backwards)
{
    const std::vector<ControlRecord*> stops = TabStops(form);
    if (stops.empty())
        return;
    ControlRecord* focused = Focused(form);
    // stops.size() stands for no current stop; Tab then enters at the first group and Shift+Tab at
    // the last.
    std::size_t at = stops.size();
    // Matched by group, not by button, because the focus may be on a button that is not its
    // group's stop.
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (focused != nullptr && std::string_view(stops[i]->entry->parent) == focused->entry->parent &&
            focused->entry->kind == layout::Kind::RadioButton)
            at = i;
    std::size_t next = 0;
    // Adding the size before subtracting keeps the unsigned sum from wrapping: from stop 0 of 3
    // backwards, (0 + 3 - 1) % 3 is 2.
    if (at == stops.size())
        next = backwards ? stops.size() - 1 : 0;
    else
        next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    FocusQuietly(form, *stops[next]);
}

void MoveInGroup(TForm::Native& form, ControlRecord& focused, bool backwards)
{
    const std::vector<ControlRecord*> group = GroupOf(form, focused);
    const auto at = std::find(group.begin(), group.end(), &focused);
    if (at == group.end())
        return;
    // The ends of a group stop the arrows, as on GTK.
    const std::size_t index = static_cast<std::size_t>(at - group.begin());
    if (backwards ? index == 0 : index + 1 == group.size())
        return;
    ControlRecord& next = *group[backwards ? index - 1 : index + 1];
    FocusQuietly(form, next);
    // The quiet focus selects nothing, so the click is reported here.
    if (next.onCommand)
        next.onCommand(BN_CLICKED);
}

// The character a caption marks as its access key, lower case; 0 for none.
char32_t AccessKeyOf(const ControlRecord& record)
{
    if (!(record.entry->style & layout::AccessKey))
        return 0;
    // The shown text is turned back into the toolkit's form first, so a doubled "&" cannot pass
    // for a mark.
    const std::u32string text = DecodeUtf8(ButtonCaption(record, [&] {
        const int length = ::GetWindowTextLengthW(record.window);
        std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
        shown.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(record.window, shown.data(), length + 1))));
        return shown;
    }()));
    // "a__b _C" gives 'c': the doubled underscore is skipped as a literal one. An underscore at
    // the very end marks nothing.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == U'_' && text[i + 1] == U'_')
            ++i;
        else if (text[i] == U'_')
            return LowerCase(text[i + 1]);
    }
    return 0;
}

bool ChooseByAccessKey(TForm::Native& form, WPARAM character)
{
    const char32_t wanted = LowerCase(static_cast<char32_t>(character));
    // When two buttons share a key, the first in layout order takes it.
    for (const auto& record : form.records) {
        if (TakesFocus(*record) && AccessKeyOf(*record) == wanted) {
            FocusQuietly(form, *record);
            if (record->onCommand)
                record->onCommand(BN_CLICKED);
            return true;
        }
    }
    return false;
}

} // namespace

void FocusQuietly(TForm::Native& form, ControlRecord& control)
{
    // SetFocus delivers its notifications before it returns, so the flag covers them all.
    form.focusingQuietly = true;
    ::SetFocus(control.window);
    form.focusingQuietly = false;
}

void RememberFocus(TForm::Native& form)
{
    // Focus outside the form's controls leaves the last remembered one in place.
    if (ControlRecord* focused = Focused(form))
        form.lastFocus = focused;
}

void RestoreFocus(TForm::Native& form)
{
    // The remembered button may have been hidden or disabled since; then the first stop serves.
    ControlRecord* target = form.lastFocus != nullptr && TakesFocus(*form.lastFocus) ? form.lastFocus : nullptr;
    if (target == nullptr) {
        const std::vector<ControlRecord*> stops = TabStops(form);
        if (!stops.empty())
            target = stops.front();
    }
    if (target != nullptr)
        FocusQuietly(form, *target);
}

bool HandleDialogKey(TForm& form, const MSG& message)
{
    TForm::Native& native = form.Backend();
    const bool shift = Held(VK_SHIFT), control = Held(VK_CONTROL), alt = Held(VK_MENU);
    if (message.message == WM_SYSCHAR)
        return ChooseByAccessKey(native, message.wParam);
    if (message.message != WM_KEYDOWN)
        return false;
    // The browser's own windows keep their keys.
    ControlRecord* focused = Focused(native);
    // Goes on only when the focus is on one of the form's controls or on the form itself.
    if (focused == nullptr && ::GetFocus() != native.window)
        return false;
    switch (message.wParam) {
    case VK_ESCAPE:
        // The main form leaves Escape to others; a dialog takes it even with a modifier held,
        // though it closes only without one.
        if (form.IsMainForm())
            return false;
        if (!shift && !control && !alt)
            form.Close();
        return true;
    case VK_TAB:
        if (control || alt)
            return false;
        MoveTab(native, shift);
        return true;
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT:
        if (focused == nullptr || focused->entry->kind != layout::Kind::RadioButton)
            return false;
        // The key counts as taken even at the end of a group, where nothing moves.
        MoveInGroup(native, *focused, message.wParam == VK_UP || message.wParam == VK_LEFT);
        return true;
    default:
        return false;
    }
}

std::wstring ButtonText(const ControlRecord& record, const std::string& caption)
{
    const bool accessKey = (record.entry->style & layout::AccessKey) != 0;
    std::string text;
    // With an access key, "R&D _now a__b" becomes "R&&D &now a_b"; without one, underscores stay
    // as they are. Working by bytes is sound because "&" and "_" never occur inside a longer UTF-8
    // sequence.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '&')
            text += "&&";
        else if (accessKey && c == '_' && i + 1 < caption.size() && caption[i + 1] == '_')
            text += caption[++i];
        else if (accessKey && c == '_')
            text += '&';
        else
            text += c;
    }
    return platform::win32::Widen(text);
}

std::string ButtonCaption(const ControlRecord& record, const std::wstring& text)
{
    const bool accessKey = (record.entry->style & layout::AccessKey) != 0;
    const std::string shown = platform::win32::Narrow(text);
    std::string caption;
    // The reverse of ButtonText: "R&&D &now a_b" gives "R&D _now a__b" again. A pair must be
    // tested before a single "&", or it would read as two marks.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '&' && i + 1 < shown.size() && shown[i + 1] == '&')
            caption += shown[++i];
        else if (c == '&')
            caption += accessKey ? "_" : "";
        else if (accessKey && c == '_')
            caption += "__";
        else
            caption += c;
    }
    return caption;
}

} // namespace toolkit::win32
