#include "TrayIkonka.h"

#include "toolkit/MessageWindow.h"

#include <cstring>

platform::WindowMessage TrayNotifyMessage = 0;
TIconManager* IconManager = nullptr;

namespace {

platform::NotificationArea* Shell = nullptr;
platform::WindowManager* Windows = nullptr;

// The record's size in its first form: six 32-bit fields and 64 tip bytes.
constexpr std::uint32_t FirstFormSize = 88;

// The tooltip as the record holds it: up to the first null character, at
// most MaxTipCharacters of them, then a null.
void CopyTip(const Glib::ustring& hint, char (&tip)[sizeof(platform::NotifyIconData::szTip)])
{
    std::string text = hint.raw();
    text.resize(std::strlen(text.c_str()));
    text = Glib::ustring(text).substr(0, platform::MaxTipCharacters).raw();
    std::size_t length = std::min(text.size(), sizeof tip - 1);
    std::memcpy(tip, text.data(), length);
    tip[length] = '\0';
}

} // namespace

TIconManager::TIconManager()
{
    FHWindow = toolkit::AllocateHWnd(*Windows, [this](platform::WindowMessage Msg, platform::WParam WParam,
                                                      platform::LParam LParam) {
        return HandleTrayMessage(Msg, WParam, LParam);
    });
}

TIconManager::~TIconManager()
{
    if (FHWindow != 0)
        toolkit::DeallocateHWnd(*Windows, FHWindow);
}

std::uint32_t TIconManager::Enter(TTrayIkona* component)
{
    do
        ++lastId_;
    while (lastId_ == 0 || components_.count(lastId_) != 0);
    components_.emplace(lastId_, component);
    return lastId_;
}

void TIconManager::Leave(std::uint32_t id)
{
    components_.erase(id);
}

platform::MessageResult TIconManager::HandleTrayMessage(platform::WindowMessage Msg, platform::WParam WParam,
                                                        platform::LParam LParam)
{
    if (Msg != TrayNotifyMessage)
        return Windows->DefaultHandling(FHWindow, Msg, WParam, LParam);
    auto found = WParam <= UINT32_MAX ? components_.find(static_cast<std::uint32_t>(WParam)) : components_.end();
    if (found == components_.end())
        return 0;
    TTrayIkona* component = found->second;
    if (LParam == WM_LBUTTONDOWN) {
        if (component->OnClick)
            component->OnClick(this);
    } else if (LParam == WM_RBUTTONDOWN) {
        if (toolkit::TPopupMenu* menu = component->PopupMenu()) {
            Windows->SetForeground(FHWindow);
            platform::Point cursor = Windows->CursorPosition();
            menu->Popup(cursor.x, cursor.y);
            Windows->Post(FHWindow, WM_USER, 0, 0);
        }
    }
    return 0;
}

TTrayIkona::TTrayIkona()
{
    LoadDefaultIcon();
    id_ = IconManager->Enter(this);
}

TTrayIkona::~TTrayIkona()
{
    if (IconVisible_)
        SetIconVisible(false);
    IconManager->Leave(id_);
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
    if (Operation == toolkit::TOperation::opRemove && AComponent == PopupMenu_)
        SetPopupMenu(nullptr);
}

void TTrayIkona::NotifyShell(std::uint32_t Action, std::uint32_t Flags)
{
    IconData.cbSize = FirstFormSize;
    CopyTip(Hint_, IconData.szTip);
    IconData.uFlags = Flags;
    IconData.uID = id_;
    IconData.hWnd = IconManager->Handle();
    IconData.uCallbackMessage = TrayNotifyMessage;
    IconData.hIcon = Icon_.Handle() != nullptr ? Icon_.Handle() : DefaultIcon_;
    Shell->NotifyIcon(static_cast<platform::NotifyAction>(Action), IconData);
    if (Action == NIM_ADD)
        AttachMenu();
}

// Trays that draw the icon's menu themselves get it with the icon.
void TTrayIkona::AttachMenu()
{
    Shell->SetIconMenu(IconManager->Handle(), id_, PopupMenu_ != nullptr ? PopupMenu_->Handle() : nullptr);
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

void TTrayIkona::SetHint(const Glib::ustring& Value)
{
    if (Value.raw() == Hint_.raw())
        return;
    Hint_ = Value;
    if (IconVisible_)
        NotifyShell(NIM_MODIFY, NIF_TIP);
}

void TTrayIkona::SetIconVisible(bool Value)
{
    if (Value == IconVisible_)
        return;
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
    return IconVisible_ && Shell->IconOnScreen(IconManager->Handle(), id_);
}

void TrayIkonkaStartup(platform::NotificationArea& shell, platform::WindowManager& windows)
{
    Shell = &shell;
    Windows = &windows;
    TrayNotifyMessage = Windows->RegisterMessage("RUR.TrayNotifyIconMsg");
    IconManager = new TIconManager;
}

void TrayIkonkaShutdown()
{
    delete IconManager;
    IconManager = nullptr;
}

namespace {

// Runs before the program's main code and after it has ended.
struct TrayIkonkaModule {
    TrayIkonkaModule() { TrayIkonkaStartup(platform::SystemNotificationArea(), platform::SystemWindowManager()); }
    ~TrayIkonkaModule() { TrayIkonkaShutdown(); }
} theModule;

} // namespace
