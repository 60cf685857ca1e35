#pragma once

#include "toolkit/Controls.h"

#include <string>

namespace platform {
struct MenuObject;
}

namespace toolkit {

// A menu of a stored layout that opens at a point of the screen.
class TPopupMenu : public TControl {
public:
    // A popup without an owner has no menu and opens nothing.
    explicit TPopupMenu(TForm* Owner, const std::string& Name = {});

    // Opens the menu with its top-left corner at the screen point (X, Y) and
    // returns when it has closed; a chosen item's handler has run by then.
    virtual void Popup(int X, int Y);

    // The menu for services that show or export it themselves (a tray host
    // drawing the menu); null without a menu.
    platform::MenuObject* MenuHandle() const;
};

} // namespace toolkit
