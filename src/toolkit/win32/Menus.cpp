/*
 * Binds menu items to the backend's records, turning chosen commands and opening submenus into
 * Click and keeping each caption in its record.
 */
#include "toolkit/Menus.h"

#include "toolkit/Form.h"
#include "toolkit/win32/Native.h"

namespace toolkit {

namespace layout = win32::layout;
using win32::ControlRecord;

void TMenuItem::Connect()
{
    ControlRecord& record = win32::Expect(*this, layout::Kind::MenuItem, "menu item");
    // The handlers capture this, and the record lives as long as the form; listing it here lets
    // Connections clear them with the item.
    Listening().records.push_back(&record);
    // A submenu's item is chosen when its submenu opens.
    record.onCommand = [this, &record](UINT) {
        if (record.submenu == nullptr)
            Click();
    };
    record.onSubmenuOpens = [this] { Click(); };
}

void TMenuItem::ShowCaption(const std::string& Value)
{
    ControlRecord& record = win32::Expect(*this, layout::Kind::MenuItem, "menu item");
    if (record.caption == Value)
        return;
    record.caption = Value;
    // Works on the whole menu holding the item, since access keys come from all its captions.
    win32::AssignAccessKeys(*record.form, record.menu);
}

std::string TMenuItem::ShownCaption() const
{
    return win32::Expect(*this, layout::Kind::MenuItem, "menu item").caption;
}

std::string TMenuItem::ShortCut() const
{
    // Without a record the result is empty.
    return Native() == nullptr ? std::string() : win32::Expect(*this, layout::Kind::MenuItem, "menu item").entry->shortcut;
}

void TMainMenu::Connect()
{
    // Called only for its kind check.
    win32::Expect(*this, layout::Kind::MenuBar, "menu bar");
}

} // namespace toolkit
