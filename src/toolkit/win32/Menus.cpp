#include "toolkit/Menus.h"

#include "toolkit/Form.h"
#include "toolkit/win32/Native.h"

namespace toolkit {

namespace layout = win32::layout;
using win32::ControlRecord;

TMenuItem::TMenuItem(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() == nullptr)
        return;
    ControlRecord& record = win32::Expect(*this, layout::Kind::MenuItem, "menu item");
    Listening().records.push_back(&record);
    // A submenu's item is chosen when its submenu opens.
    record.onCommand = [this, &record](UINT) {
        if (record.submenu == nullptr && OnClick)
            OnClick(this);
    };
    record.onSubmenuOpens = [this] {
        if (OnClick)
            OnClick(this);
    };
}

std::string TMenuItem::Caption() const
{
    return Native() == nullptr ? std::string() : win32::Expect(*this, layout::Kind::MenuItem, "menu item").caption;
}

void TMenuItem::SetCaption(const std::string& Value)
{
    if (Native() == nullptr)
        return;
    ControlRecord& record = win32::Expect(*this, layout::Kind::MenuItem, "menu item");
    if (record.caption == Value)
        return;
    record.caption = Value;
    win32::AssignAccessKeys(*record.form, record.menu);
}

std::string TMenuItem::ShortCut() const
{
    return Native() == nullptr ? std::string() : win32::Expect(*this, layout::Kind::MenuItem, "menu item").entry->shortcut;
}

TMainMenu::TMainMenu(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() != nullptr)
        win32::Expect(*this, layout::Kind::MenuBar, "menu bar");
}

} // namespace toolkit
