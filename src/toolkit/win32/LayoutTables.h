#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The five windows' stored layouts as tables, generated at build time from
// forms/*.ui (tools/ui-to-table), so that both toolkits place every control
// from the same description.
namespace toolkit::win32::layout {

enum class Kind {
    Label,
    Image,
    RadioButton,
    GroupBox,
    Browser, // a place the browser fills once it exists
    MenuBar,
    Menu, // a submenu or a popup menu
    MenuItem,
};

// What a label's or a button's font adds; combined as bits.
enum Style : unsigned {
    Bold = 1,
    Underlined = 2,
    Link = 4, // blue and underlined, takes clicks
    Height9 = 8,
    Height13 = 16,
    NarrowText = 32, // a narrow face for lines set close to the window's edge
    AccessKey = 64,  // the caption marks an access key with "_"
};

struct Control {
    const char* name;
    Kind kind;
    // The group box, menu or menu item it sits in; "" for the client area.
    const char* parent;
    // Pixels from the parent's top left corner (a group box's caption band
    // included); -1 for a size the control takes from its content.
    int left;
    int top;
    int width;
    int height;
    const char* text;    // UTF-8; "" when code fills it in
    unsigned style;      // Style bits
    const char* picture; // resource name, "" for none
    bool visible;
    bool clickable;       // takes clicks although it is no button
    bool fillsClient;     // takes the room its siblings leave
    const char* shortcut; // "Ctrl+F3", "" for none
};

struct Form {
    const char* name; // "Form1" ... "Form5"
    const char* caption;
    int clientWidth;
    int clientHeight;
    bool resizable;
    bool dialog;
    std::span<const Control> controls; // in layout order
};

std::span<const Form> Forms();

// The form of that name, or null.
const Form* FindForm(std::string_view name);

// The control of that name in the form, or null.
const Control* FindControl(const Form& form, std::string_view name);

} // namespace toolkit::win32::layout
