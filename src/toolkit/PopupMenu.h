#pragma once

#include "platform/NotificationArea.h"
#include "toolkit/Controls.h"

#include <memory>
#include <string>

namespace toolkit {

// A menu of a stored layout that opens at a point of the screen.
class TPopupMenu : public TControl {
public:
    // A popup without an owner has no menu and opens nothing.
    explicit TPopupMenu(TForm* Owner, const std::string& Name = {});
    // A popup for a menu the backend made itself (not from a layout).
    static std::unique_ptr<TPopupMenu> ForMenu(NativeHandle menu);

    // Opens the menu with its top-left corner at the screen point (X, Y) and
    // returns when it has closed; a chosen item's handler has run by then.
    virtual void Popup(int X, int Y);

    // The menu for the platform layer, which shows it where a tray draws
    // menus itself; none without a menu.
    virtual platform::MenuHandle Handle() const;

protected:
    void Connect() override;

private:
    struct MadeByBackend {};
    TPopupMenu(MadeByBackend, NativeHandle menu);
};

} // namespace toolkit
