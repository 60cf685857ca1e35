// The tables made from forms/*.ui place every control of the five windows
// where the windows are laid out.
#include "toolkit/win32/LayoutTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace toolkit::win32::layout;

// One expected control. The place counts from the parent's corner, and an empty parent means the
// window itself: "ttt" at 128, 80 in GroupBox1, which sits at 8, 8, appears at 136, 88 in its
// window.
struct Placed {
    const char* form;
    const char* control;
    const char* parent;
    int left;
    int top;
    int width; // -1: the control takes the size of its text or picture
    int height;
};

// A control added to a layout needs a row here as well, or the second half of the test below
// fails. Menu bars, menus and their items are exempt, as they have no place of their own.
const Placed kPlaced[] = {
    // About
    {"Form2", "Label2", "", 16, 24, -1, -1},
    {"Form2", "Label3", "", 16, 56, -1, -1},
    {"Form2", "Label4", "", 56, 24, -1, -1},
    {"Form2", "Label5", "", 56, 56, -1, -1},
    {"Form2", "Label6", "", 16, 80, -1, -1},
    {"Form2", "Label7", "", 8, 104, -1, -1},
    {"Form2", "Image1", "", 192, 24, 49, 49},
    {"Form2", "Label1", "", 184, 104, -1, -1},
    {"Form2", "Label8", "", 16, 40, -1, -1},
    {"Form2", "Label9", "", 56, 40, -1, -1},
    // Broadcasting help
    {"Form3", "lang_017", "", 8, 8, -1, -1},
    {"Form3", "lang_018", "", 8, 24, -1, -1},
    {"Form3", "lang_019", "", 8, 40, -1, -1},
    {"Form3", "lang_020", "", 8, 56, -1, -1},
    {"Form3", "lang_021", "", 8, 88, -1, -1},
    {"Form3", "lang_022", "", 8, 104, -1, -1},
    {"Form3", "lang_023", "", 8, 120, -1, -1},
    {"Form3", "lang_024", "", 8, 136, -1, -1},
    {"Form3", "lang_025", "", 8, 184, -1, -1},
    {"Form3", "Label11", "", 64, 184, -1, -1},
    {"Form3", "Image1", "", 296, 144, 49, 49},
    // Update dialog
    {"Form4", "lang_010", "", 8, 8, -1, 13},
    {"Form4", "lang_011", "", 8, 24, -1, 13},
    {"Form4", "lang_012", "", 8, 40, -1, 13},
    {"Form4", "lang_013", "", 8, 56, -1, 13},
    {"Form4", "Image1", "", 128, 72, 49, 49},
    // Settings: the boxes' controls count from the box's corner.
    {"Form5", "GroupBox1", "", 8, 8, 313, 121},
    {"Form5", "lang_031", "GroupBox1", 48, 24, -1, -1},
    {"Form5", "Image1", "GroupBox1", 216, 56, 49, 49},
    {"Form5", "ttt", "GroupBox1", 128, 80, 3, 13},
    {"Form5", "tecka_1", "GroupBox1", 16, 48, 113, 17},
    {"Form5", "tecka_2", "GroupBox1", 16, 72, 113, 17},
    {"Form5", "tecka_3", "GroupBox1", 16, 96, 113, 17},
    {"Form5", "GroupBox2", "", 8, 136, 313, 105},
    {"Form5", "Image3", "GroupBox2", 8, 24, -1, -1},
    {"Form5", "Image4", "GroupBox2", 8, 48, -1, -1},
    {"Form5", "Image2", "GroupBox2", 8, 72, -1, -1},
    {"Form5", "LangB1", "GroupBox2", 40, 24, 113, 17},
    {"Form5", "LangB2", "GroupBox2", 40, 48, 113, 17},
    {"Form5", "LangB3", "GroupBox2", 40, 72, 113, 17},
    // Main window: the picture at the corner, the browser in what is left.
    {"Form1", "pozadi", "", 0, 0, -1, -1},
    {"Form1", "WebBrowser1", "", 0, 0, -1, -1},
};

TEST(LayoutTables, EveryControlSitsAtItsLayoutPlace)
{
    // Collects "form.control" for each row that was found, so that the tables can afterwards be
    // compared in the other direction.
    std::set<std::string> checked;
    for (const Placed& expected : kPlaced) {
        const Form* form = FindForm(expected.form);
        ASSERT_NE(form, nullptr) << expected.form;
        const Control* control = FindControl(*form, expected.control);
        // Fatal, since the checks below go through the pointer. The message names form and control
        // because names such as Image1 occur in several forms.
        ASSERT_NE(control, nullptr) << expected.form << "." << expected.control;
        const std::string where = std::string(expected.form) + "." + expected.control;
        // A control placed directly in its window must have an empty string as parent; a null
        // pointer would not compare equal to it.
        EXPECT_STREQ(control->parent, expected.parent) << where;
        EXPECT_EQ(control->left, expected.left) << where;
        EXPECT_EQ(control->top, expected.top) << where;
        EXPECT_EQ(control->width, expected.width) << where;
        EXPECT_EQ(control->height, expected.height) << where;
        // Reached even if a place was wrong, as EXPECT does not stop the loop. A misplaced control
        // is therefore reported once, and not again as left out.
        checked.insert(where);
    }
    // No control of a dialog is left out of the list above.
    for (const Form& form : Forms()) {
        for (const Control& control : form.controls) {
            if (control.kind == Kind::MenuBar || control.kind == Kind::Menu || control.kind == Kind::MenuItem)
                continue;
            // The key must be built exactly as `where` is above, for example "Form5.ttt", or
            // listed controls would count as left out.
            EXPECT_TRUE(checked.count(std::string(form.name) + "." + control.name)) << form.name << "." << control.name;
        }
    }
}

TEST(LayoutTables, WindowsHaveTheirClientAreasAndLayoutCaptions)
{
    struct Window {
        const char* name;
        int width;
        int height;
        const char* caption;
        bool dialog;
    } windows[] = {
        {"Form1", 490, 252, "Kalmeo Player", false},
        {"Form2", 266, 123, "O programu", true},
        {"Form3", 375, 200, "Chcete tak\u00e9 vys\u00edlat?", true},
        {"Form4", 299, 126, "Aktualizace", true},
        {"Form5", 330, 248, "Nastaven\u00ed", true},
    };
    // The names below are distinct and each must be found, so an equal count means that the tables
    // hold no further window.
    ASSERT_EQ(Forms().size(), std::size(windows));
    for (const Window& expected : windows) {
        const Form* form = FindForm(expected.name);
        ASSERT_NE(form, nullptr) << expected.name;
        EXPECT_EQ(form->clientWidth, expected.width) << expected.name;
        EXPECT_EQ(form->clientHeight, expected.height) << expected.name;
        EXPECT_STREQ(form->caption, expected.caption) << expected.name;
        // Has no column in the list because the same holds for all five windows.
        EXPECT_FALSE(form->resizable) << expected.name;
        EXPECT_EQ(form->dialog, expected.dialog) << expected.name;
    }
}

TEST(LayoutTables, TextsLooksAndClicksComeFromTheLayouts)
{
    const Form& about = *FindForm("Form2");
    EXPECT_STREQ(FindControl(about, "Label5")->text, "2.1  (2.0.0.1)");
    // The style is a set of flags compared as a whole: plain Bold also says that neither
    // Underlined nor a height is set.
    EXPECT_EQ(FindControl(about, "Label2")->style, unsigned{Bold});
    EXPECT_EQ(FindControl(about, "Label6")->style, unsigned{Bold | Height13});
    // Being clickable does not depend on the Link style: this label reacts to clicks though it is
    // merely bold and 13 high, while Label9 has both.
    EXPECT_TRUE(FindControl(about, "Label6")->clickable);
    EXPECT_EQ(FindControl(about, "Label9")->style, unsigned{Link});
    EXPECT_TRUE(FindControl(about, "Label9")->clickable);
    EXPECT_FALSE(FindControl(about, "Label4")->clickable);
    EXPECT_STREQ(FindControl(about, "Image1")->picture, "/org/kalmeo/player/icon.png");

    const Form& help = *FindForm("Form3");
    // Three flags combined; a missing or an additional one changes the number and fails.
    EXPECT_EQ(FindControl(help, "lang_017")->style, unsigned{Bold | Underlined | Height9});
    EXPECT_STREQ(FindControl(help, "lang_025")->text, "Spr\u00e1vce:");

    const Form& settings = *FindForm("Form5");
    EXPECT_EQ(FindControl(settings, "tecka_1")->kind, Kind::RadioButton);
    EXPECT_STREQ(FindControl(settings, "LangB3")->text, "slovakia.lang");
    EXPECT_STREQ(FindControl(settings, "GroupBox2")->text, "Nastaven\u00ed jazyka");

    const Form& main = *FindForm("Form1");
    // In the list of places the browser has no size of its own (-1, -1). This flag makes it take
    // up the client area, and it starts out hidden.
    EXPECT_TRUE(FindControl(main, "WebBrowser1")->fillsClient);
    EXPECT_FALSE(FindControl(main, "WebBrowser1")->visible);
}

TEST(LayoutTables, MenusKeepTheirOrderParentsAndShortcuts)
{
    const Form& main = *FindForm("Form1");
    // Expected items in table order. An item with a submenu and the submenu itself are separate
    // controls: lang_008 sits in MainMenu1, and its entries name lang_008_menu as parent. lang_002
    // and lang_004 have a shortcut right in the main menu, with no entries below them.
    struct Item {
        const char* name;
        const char* parent;
        const char* shortcut;
    } items[] = {
        {"lang_008", "MainMenu1", ""},
        {"lang_009", "lang_008_menu", "Ctrl+F1"},
        {"lang_005", "lang_008_menu", "Ctrl+F4"},
        {"lang_001", "MainMenu1", ""},
        {"Vybrradia1", "lang_001_menu", ""},
        {"Radio21", "lang_001_menu", ""},
        {"Radio31", "lang_001_menu", ""},
        {"Radio41", "lang_001_menu", ""},
        {"lang_002", "MainMenu1", "Ctrl+F2"},
        {"lang_003", "MainMenu1", ""},
        {"lang_006", "lang_003_menu", "Ctrl+F3"},
        {"lang_007", "lang_003_menu", "Ctrl+F5"},
        {"lang_004", "MainMenu1", "Ctrl+F6"},
        {"Maximaliyovat1", "PopupMenu1", ""},
        {"Vypnout1", "PopupMenu1", ""},
    };
    // Index of the next expected item. It moves on for menu items only, so other controls may
    // stand between them without disturbing the order.
    std::size_t at = 0;
    for (const Control& control : main.controls) {
        if (control.kind != Kind::MenuItem)
            continue;
        // Stops before reading past the end of the list when the layout has more items than
        // expected.
        ASSERT_LT(at, std::size(items));
        // Items are compared by position, so two that changed places fail here even though both
        // exist.
        EXPECT_STREQ(control.name, items[at].name);
        EXPECT_STREQ(control.parent, items[at].parent) << control.name;
        EXPECT_STREQ(control.shortcut, items[at].shortcut) << control.name;
        ++at;
    }
    // Catches the opposite case: a layout that ends with fewer items than the list has.
    EXPECT_EQ(at, std::size(items));
    EXPECT_STREQ(FindControl(main, "lang_001")->text, "Vyb\u011br radia");
    EXPECT_STREQ(FindControl(main, "Vypnout1")->text, "Vypnout");
}

} // namespace
