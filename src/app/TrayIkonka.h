#pragma once

#include "platform/NotificationArea.h"
#include "platform/WindowManager.h"
#include "toolkit/Component.h"
#include "toolkit/Icon.h"
#include "toolkit/PopupMenu.h"

#include <cstdint>
#include <map>
#include <string>

inline constexpr std::uint32_t NIM_ADD = platform::NotifyAdd;
inline constexpr std::uint32_t NIM_MODIFY = platform::NotifyModify;
inline constexpr std::uint32_t NIM_DELETE = platform::NotifyDelete;
inline constexpr std::uint32_t NIF_MESSAGE = platform::NotifyMessageField;
inline constexpr std::uint32_t NIF_ICON = platform::NotifyIconField;
inline constexpr std::uint32_t NIF_TIP = platform::NotifyTipField;
inline constexpr platform::LParam WM_LBUTTONDOWN = platform::LeftButtonDown;
inline constexpr platform::LParam WM_RBUTTONDOWN = platform::RightButtonDown;
inline constexpr platform::WindowMessage WM_USER = platform::FirstUserMessage;
inline constexpr platform::ShowCommand SW_HIDE = platform::ShowHide;
inline constexpr platform::ShowCommand SW_SHOWNORMAL = platform::ShowNormal;
inline constexpr platform::SystemIcon IDI_WINLOGO = platform::WindowsLogoIcon;

// The callback message of every tray icon of the process.
extern platform::WindowMessage TrayNotifyMessage;

class TTrayIkona;

// Owns the hidden window that receives the notification area's callbacks for
// every component, and knows the live components by their identifiers.
class TIconManager : public toolkit::TObject {
public:
    TIconManager();
    ~TIconManager() override;
    TIconManager(const TIconManager&) = delete;
    TIconManager& operator=(const TIconManager&) = delete;

    // Every message of the hidden window.
    platform::MessageResult HandleTrayMessage(platform::WindowMessage Msg, platform::WParam WParam,
                                              platform::LParam LParam);

    platform::WindowHandle Handle() const { return Window_; }

    // A component enters under a new identifier, unique among the live ones.
    std::uint32_t Enter(TTrayIkona* component);
    void Leave(std::uint32_t id);

    // The notification area's report that a tray went away or came back.
    void TrayChanged(platform::WindowHandle window, std::uint32_t id, bool onScreen);

private:
    platform::WindowHandle Window_ = 0;
    std::map<std::uint32_t, TTrayIkona*> Components_;
    std::uint32_t LastId_ = 0;
    bool PopupOpen_ = false;
};

// Set up by the module's start-up, before any component exists; freed at its
// shut-down, after the last one is gone.
extern TIconManager* IconManager;

// One icon in the notification area: its picture and tooltip follow the
// properties, a left press raises OnClick, a right press opens PopupMenu at
// the pointer.
class TTrayIkona : public toolkit::TComponent {
public:
    // The holder (the main window for TrayIkona1) destroys it with itself.
    TTrayIkona();
    // A shown icon is deleted from the notification area.
    ~TTrayIkona() override;

    void Loaded() override;
    void Notification(toolkit::TComponent* AComponent, toolkit::TOperation Operation) override;
    virtual void LoadDefaultIcon();

    const toolkit::TIcon& Icon() const { return Icon_; }
    void SetIcon(const toolkit::TIcon* Value);
    bool HideTask() const { return HideTask_; }
    void SetHideTask(bool Value);
    const std::string& Hint() const { return Hint_; }
    void SetHint(const std::string& Value);
    bool IconVisible() const { return IconVisible_; }
    void SetIconVisible(bool Value);
    toolkit::TPopupMenu* PopupMenu() const { return PopupMenu_; }
    void SetPopupMenu(toolkit::TPopupMenu* Value);
    toolkit::TNotifyEvent OnClick;
    // Raised, with the component as sender, when the shown icon leaves the
    // screen because its tray went away: whatever the icon was the way back
    // to must be reachable otherwise.
    toolkit::TNotifyEvent OnTrayLost;

    // Whether a tray on the desktop shows the icon at this moment: false
    // while it is not shown, and on a desktop without a tray.
    bool IconOnScreen() const;

private:
    void NotifyShell(std::uint32_t Action, std::uint32_t Flags);
    void AttachMenu();

    platform::IconHandle DefaultIcon_ = nullptr;
    toolkit::TIcon Icon_;
    bool HideTask_ = false;
    std::string Hint_;
    bool IconVisible_ = false;
    toolkit::TPopupMenu* PopupMenu_ = nullptr;
    platform::NotifyIconData IconData_{};
    std::uint32_t Id_ = 0;
};

// The module's start-up and shut-down. The start-up module runs them around
// the program, on the system's notification area and window manager, before
// the application is initialised and after it has run; tests run them around
// stand-ins.
void TrayIkonkaStartup();
void TrayIkonkaStartup(platform::NotificationArea& shell, platform::WindowManager& windows);
void TrayIkonkaShutdown();
