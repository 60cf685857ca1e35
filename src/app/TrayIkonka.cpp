/*
 * Shows icons in the notification area and routes the mouse presses on them back to their
 * components. Start-up stores the two platform services, registers the callback message and
 * creates the one TIconManager, whose hidden window receives the callbacks of all icons. Each
 * TTrayIkona enters itself there for an identifier, sends it with every NotifyShell record, and is
 * found again by it when a callback comes in. Components use IconManager in their constructor and
 * destructor, so they must be created after start-up and destroyed before shut-down.
 */
#include "TrayIkonka.h"

#include "platform/Utf8.h"
#include "toolkit/MessageWindow.h"

#include <cstring>

platform::WindowMessage TrayNotifyMessage = 0;
TIconManager* IconManager = nullptr;

namespace {

// Borrowed, not owned. Both must outlive TrayIkonkaShutdown, since the manager's destructor still
// releases its window through Windows.
platform::NotificationArea* Shell = nullptr;
platform::WindowManager* Windows = nullptr;

// The record's size in its first form: six 32-bit fields and 64 tip bytes.
constexpr std::uint32_t FirstFormSize = 88;

// The tooltip as the record holds it: up to the first null character, at
// most MaxTipCharacters characters (not bytes), then a null; a malformed
// piece of UTF-8 is one character, U+FFFD.
void CopyTip(const std::string& hint, char (&tip)[sizeof(platform::NotifyIconData::szTip)])
{
    std::u32string characters = platform::utf8::Decode(std::string_view(hint.c_str()));
    // Cut as code points, before encoding, so that the limit falls between characters: "ř" counts
    // as one here though it takes two bytes in UTF-8.
    if (characters.size() > platform::MaxTipCharacters)
        characters.resize(platform::MaxTipCharacters);
    const std::string text = platform::utf8::Encode(characters);
    std::size_t length = std::min(text.size(), sizeof tip - 1);
    std::memcpy(tip, text.data(), length);
    tip[length] = '\0';
}

} // namespace

TIconManager::TIconManager()
{
    // The handler holds this, so the manager must outlive the window; its destructor gives the
    // window back while Components_ still exists.
    Window_ = toolkit::AllocateHWnd(*Windows, [this](platform::WindowMessage Msg, platform::WParam WParam,
                                                      platform::LParam LParam) {
        return HandleTrayMessage(Msg, WParam, LParam);
    });
}

TIconManager::~TIconManager()
{
    if (Window_ != 0)
        toolkit::DeallocateHWnd(*Windows, Window_);
}

std::uint32_t TIconManager::Enter(TTrayIkona* component)
{
    // The first component gets 1. After 4294967295 the counter wraps to 0, which is skipped, as
    // are identifiers still held by a live component.
    do
        ++LastId_;
    while (LastId_ == 0 || Components_.count(LastId_) != 0);
    Components_.emplace(LastId_, component);
    return LastId_;
}

void TIconManager::Leave(std::uint32_t id)
{
    Components_.erase(id);
}

platform::MessageResult TIconManager::HandleTrayMessage(platform::WindowMessage Msg, platform::WParam WParam,
                                                        platform::LParam LParam)
{
    if (Msg != TrayNotifyMessage)
        return Windows->DefaultHandling(Window_, Msg, WParam, LParam);
    // WParam carries the identifier and may be wider than 32 bits; without the range check
    // 0x100000001 would be cut to 1 and reach the wrong component.
    auto found = WParam <= UINT32_MAX ? Components_.find(static_cast<std::uint32_t>(WParam)) : Components_.end();
    if (found == Components_.end())
        return 0;
    TTrayIkona* component = found->second;
    if (LParam == WM_LBUTTONDOWN) {
        // The sender is the manager, not the component; OnTrayLost below passes the component.
        if (component->OnClick)
            component->OnClick(this);
    } else if (LParam == WM_RBUTTONDOWN) {
        // One menu at a time: a right press while it is open would open
        // another inside the loop of the first, and so on without end.
        toolkit::TPopupMenu* menu = component->PopupMenu();
        if (menu != nullptr && !PopupOpen_) {
            // As Win32 tray menus need: the owning window comes to the front first, so that a
            // click elsewhere closes the menu, and a message is posted to it afterwards.
            Windows->SetForeground(Window_);
            platform::Point cursor = Windows->CursorPosition();
            // Clears the flag on every way out, an exception from Popup included; left set, it
            // would block the menu for good.
            struct Open {
                bool& open;
                explicit Open(bool& flag) : open(flag) { open = true; }
                ~Open() { open = false; }
            } open(PopupOpen_);
            menu->Popup(cursor.x, cursor.y);
            Windows->Post(Window_, WM_USER, 0, 0);
        }
    }
    return 0;
}

void TIconManager::TrayChanged(platform::WindowHandle window, std::uint32_t id, bool onScreen)
{
    auto found = Components_.find(id);
    // Reports for another window, for a component already gone, or of a tray coming back need no
    // action.
    if (window != Window_ || found == Components_.end() || onScreen)
        return;
    TTrayIkona* component = found->second;
    if (component->IconVisible() && component->OnTrayLost)
        component->OnTrayLost(component);
}

TTrayIkona::TTrayIkona()
{
    // Named, not virtual: a derived class's override cannot run before its
    // own part exists.
    TTrayIkona::LoadDefaultIcon();
    Id_ = IconManager->Enter(this);
}

TTrayIkona::~TTrayIkona()
{
    // The icon goes before the identifier is given up, so that the identifier cannot pass to
    // another component while the shell still shows it.
    if (IconVisible_)
        SetIconVisible(false);
    IconManager->Leave(Id_);
}

void TTrayIkona::LoadDefaultIcon()
{
    DefaultIcon_ = Windows->LoadSystemIcon(IDI_WINLOGO);
}

void TTrayIkona::Loaded()
{
    TComponent::Loaded();
    if (IconVisible_)
        NotifyShell(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

void TTrayIkona::Notification(toolkit::TComponent* AComponent, toolkit::TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // The menu is being destroyed: drop the pointer and, if the icon is shown, take the menu from
    // the shell too.
    if (Operation == toolkit::TOperation::opRemove && AComponent == PopupMenu_)
        SetPopupMenu(nullptr);
}

// Fills the whole record each time; Flags tells the shell which of the icon, tip and message
// fields count.
void TTrayIkona::NotifyShell(std::uint32_t Action, std::uint32_t Flags)
{
    IconData_.cbSize = FirstFormSize;
    CopyTip(Hint_, IconData_.szTip);
    IconData_.uFlags = Flags;
    IconData_.uID = Id_;
    IconData_.hWnd = IconManager->Handle();
    IconData_.uCallbackMessage = TrayNotifyMessage;
    IconData_.hIcon = Icon_.Handle() != nullptr ? Icon_.Handle() : DefaultIcon_;
    Shell->NotifyIcon(static_cast<platform::NotifyAction>(Action), IconData_);
    if (Action == NIM_ADD)
        AttachMenu();
}

// Trays that draw the icon's menu themselves get it with the icon.
void TTrayIkona::AttachMenu()
{
    Shell->SetIconMenu(IconManager->Handle(), Id_, PopupMenu_ != nullptr ? PopupMenu_->Handle() : nullptr);
}

void TTrayIkona::SetIcon(const toolkit::TIcon* Value)
{
    Icon_.Assign(Value);
    if (IconVisible_)
        NotifyShell(NIM_MODIFY, NIF_ICON);
}

void TTrayIkona::SetHideTask(bool Value)
{
    if (Value == HideTask_)
        return;
    HideTask_ = Value;
    Windows->Show(Windows->ApplicationWindow(), Value ? SW_HIDE : SW_SHOWNORMAL);
}

void TTrayIkona::SetHint(const std::string& Value)
{
    if (Value == Hint_)
        return;
    Hint_ = Value;
    if (IconVisible_)
        NotifyShell(NIM_MODIFY, NIF_TIP);
}

void TTrayIkona::SetIconVisible(bool Value)
{
    if (Value == IconVisible_)
        return;
    // Set even if the shell has no tray to show the icon on; IconOnScreen asks for the actual
    // state.
    IconVisible_ = Value;
    NotifyShell(Value ? NIM_ADD : NIM_DELETE, NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

void TTrayIkona::SetPopupMenu(toolkit::TPopupMenu* Value)
{
    PopupMenu_ = Value;
    if (Value != nullptr)
        Value->FreeNotification(this);
    if (IconVisible_)
        AttachMenu();
}

bool TTrayIkona::IconOnScreen() const
{
    return IconVisible_ && Shell->IconOnScreen(IconManager->Handle(), Id_);
}

void TrayIkonkaStartup(platform::NotificationArea& shell, platform::WindowManager& windows)
{
    // Stored first, because the TIconManager constructor already uses Windows.
    Shell = &shell;
    Windows = &windows;
    TrayNotifyMessage = Windows->RegisterMessage("RUR.TrayNotifyIconMsg");
    IconManager = new TIconManager;
    Shell->SetTrayChangeHandler([](platform::WindowHandle window, std::uint32_t id, bool onScreen) {
        if (IconManager != nullptr)
            IconManager->TrayChanged(window, id, onScreen);
    });
}

void TrayIkonkaStartup()
{
    TrayIkonkaStartup(platform::SystemNotificationArea(), platform::SystemWindowManager());
}

void TrayIkonkaShutdown()
{
    // The handler goes first, so that no tray report arrives while the manager is being destroyed.
    if (Shell != nullptr)
        Shell->SetTrayChangeHandler(nullptr);
    delete IconManager;
    IconManager = nullptr;
}
