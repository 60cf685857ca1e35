// The About and broadcasting-help dialogs in the real program under the test
// display: opened with real key presses, clicked with the real pointer, their
// links handed to a fake default program registered as a desktop does it.
#include "DemoPortal.h"
#include "FakeUrlHandler.h"
#include "GuiScript.h"
#include "Windows.h"
#include "TestEnvironment.h"
#include "X11Input.h"

#include "BuildConfig.h"
#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include "toolkit/Application.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtest/gtest.h>

#include <gdk/gdkx.h> // after gtest: Xlib defines macros such as None

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

using namespace testing_support;
using toolkit::Application;

namespace {

// ---------------------------------------------------------------- the tables

enum class Look {
    Plain,          // regular, window-text colour
    Bold,           // bold, window-text colour
    BoldUnderlined, // bold and underlined, window-text colour
    Link,           // regular, blue, underlined
    Picture,        // the application icon
};

// `look` and `opens` are independent: Label6 in the About table is drawn bold in the text colour,
// yet a click on it opens an address. Tests of colour go by `look`, tests of clicks by `opens`.
struct Control {
    const char* name;
    int left, top;
    std::string text;  // what the label shows; empty for the picture
    Look look;
    int fontSize;      // character height in pixels
    std::string opens; // the address a click hands over; empty: nothing
};

struct Dialog {
    const char* name;
    const char* keys; // the shortcut in the main window
    const char* caption;
    int left, top, width, height;
    std::vector<Control> controls;
    // Reads the global form pointers at the moment of the call, not when the constant tables are
    // built, so the tests call it from a script step once the program is up.
    toolkit::TForm* Form() const { return std::string(name) == "About" ? static_cast<toolkit::TForm*>(Form2) : Form3; }
};

std::string Mail(const char* address)
{
    return std::string("mailto:") + address;
}

// The four numbers after the caption are the window's left and top on the screen and the width and
// height of its client area. The controls' positions count from the corner of that client area.
const Dialog About{
    "About", "ctrl+F3", "O programu", 530, 360, 266, 123,
    {
        {"Label2", 16, 24, "Autor:", Look::Bold, 11, ""},
        {"Label3", 16, 56, "Verze:", Look::Bold, 11, ""},
        {"Label4", 56, 24, build::AuthorName, Look::Plain, 11, ""},
        {"Label5", 56, 56, "2.1  (2.0.0.1)", Look::Plain, 11, ""},
        {"Label6", 16, 80, build::CopyrightNotice, Look::Bold, 13, build::AuthorHomePageAddress},
        {"Label7", 8, 104, build::CompanyHomePageAddress, Look::Link, 11, build::CompanyHomePageAddress},
        {"Image1", 192, 24, "", Look::Picture, 0, ""},
        {"Label1", 184, 104, build::PortalHomePageAddress, Look::Link, 11, build::PortalHomePageAddress},
        {"Label8", 16, 40, "Email:", Look::Bold, 11, ""},
        {"Label9", 56, 40, build::AuthorMailAddress, Look::Link, 11, Mail(build::AuthorMailAddress)},
    }};

const Dialog BroadcastHelp{
    "BroadcastHelp", "ctrl+F5", "Chcete také vysílat?", 200, 261, 375, 200,
    {
        {"lang_017", 8, 8, "Chci se přidat do jednoho z radií.", Look::BoldUnderlined, 9, ""},
        {"lang_018", 8, 24, "V tomto případě vám můžeme poradit jen jednu věc a tou je aby,", Look::Plain, 11, ""},
        {"lang_019", 8, 40, "jste kontaktovali vlastníky jednotlivých radií. Od nich se až dozvíte zda", Look::Plain, 11, ""},
        {"lang_020", 8, 56, "je možné se přidat do jednotlivých vysílání nebo ne.", Look::Plain, 11, ""},
        {"lang_021", 8, 88, "Chci si založit vlastní radio a vysilat.", Look::BoldUnderlined, 11, ""},
        {"lang_022", 8, 104,
         std::string("V tom případě doporučujeme využití služeb ") + build::HostingServiceAddress + " a nebo",
         Look::Plain, 11, ""},
        {"lang_023", 8, 120,
         std::string("pokud chcete vysílat pod ") + build::PortalHostName + " a mít své rádio také v tomto",
         Look::Plain, 11, ""},
        {"lang_024", 8, 136, "přehrávači tak doporučujeme kontaktovat správce.", Look::Plain, 11, ""},
        {"lang_025", 8, 184, "Správce:", Look::Bold, 11, ""},
        // Shows the administrator's address but writes to the author.
        {"Label11", 64, 184, build::AdministratorMailAddress, Look::Link, 11, Mail(build::AuthorMailAddress)},
        {"Image1", 296, 144, "", Look::Picture, 0, ""},
    }};

// GoogleTest finds this by the argument's type and prints the dialog's name for a failed parameter
// instead of a pointer value.
void PrintTo(const Dialog* dialog, std::ostream* out)
{
    *out << dialog->name;
}

// ------------------------------------------------------------ the test's hands

// Settings with a language number outside the three tables, so the windows
// keep their layout texts whatever the language routines do.
void UseLayoutTexts(const TempConfigHome& home)
{
    // The program has to find these settings when it starts, so the tests call this before
    // RunKalmeoPlayer.
    home.WriteSettings("\"theme\"=dword:00000000\n\"lang\"=dword:00000009");
}

// Once no event is pending, all that input caused has been handled.
bool InputHandled()
{
    return !gtk_events_pending();
}

std::vector<long> WindowProperty(Gtk::Window& window, const char* name)
{
    // Requests to the X server are buffered, so without this the property could be read before the
    // server has handled the change under test.
    SyncWithTheServer();
    // The qualified name is needed: inside this namespace the function above hides the one from
    // testing_support, which takes a window id.
    return testing_support::WindowProperty(Xid(window), name);
}

// Searches depth first by the id given in the layout, testing a widget before its children, and
// returns the first match or null. Widgets without an id are passed over, but their children are
// still searched.
Gtk::Widget* FindControl(Gtk::Widget& root, const std::string& name)
{
    if (const char* own = gtk_buildable_get_name(GTK_BUILDABLE(root.gobj())); own != nullptr && name == own)
        return &root;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (Gtk::Widget* child : container->get_children()) {
            if (Gtk::Widget* found = FindControl(*child, name))
                return found;
        }
    }
    return nullptr;
}

// Turns a missing control into an exception that names it, so callers can use the result without a
// null check.
Gtk::Widget& ControlOf(Gtk::Window& form, const Control& control)
{
    Gtk::Widget* widget = FindControl(form, control.name);
    if (widget == nullptr)
        throw std::logic_error(std::string("no control ") + control.name);
    return *widget;
}

// The right and bottom edges are exclusive: a box with left 8 and width 10 covers the columns 8 to
// 17. The overlap test and the pixel loops rely on this.
struct Box {
    int left, top, width, height;
};

// Where a control lies in the dialog's client area (which starts at the
// window's origin).
Box Bounds(Gtk::Window& form, Gtk::Widget& widget)
{
    int left = 0, top = 0;
    // Maps the control's own corner into the window's child, so a label nested in another
    // container is still measured from the client area and not from its direct parent.
    widget.translate_coordinates(*form.get_child(), 0, 0, left, top);
    return {left, top, widget.get_allocated_width(), widget.get_allocated_height()};
}

// Collects the title under the key "caption" and each label under its control name. Pictures get
// no entry. Two such maps can be compared whole to see whether a reopened dialog changed a text.
std::map<std::string, std::string> Texts(Gtk::Window& form, const Dialog& dialog)
{
    std::map<std::string, std::string> texts{{"caption", form.get_title()}};
    for (const Control& control : dialog.controls) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&ControlOf(form, control)))
            texts[control.name] = label->get_text();
    }
    return texts;
}

// ---------------------------------------------------------- opening, layout

class DialogOpening : public ::testing::TestWithParam<const Dialog*> {};

// The steps are only set up here; they run while RunKalmeoPlayer is running, each action after its
// condition holds. Their lambdas refer to the locals of this test, which is sound because the
// program returns before those go out of scope.
TEST_P(DialogOpening, ShortcutOpensItModallyWithItsLayoutAndTheSameTextsEachTime)
{
    const Dialog& dialog = *GetParam();
    TempConfigHome home;
    UseLayoutTexts(home);
    toolkit::TForm* form = nullptr;
    std::map<std::string, std::string> firstTexts;

    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            // The form is looked up here and kept in `form` for the later steps, which capture
            // that variable by reference and so see the value set now.
            form = dialog.Form();
            EXPECT_FALSE(WindowOf(form).get_visible());
            PressKeys(WindowOf(Form1), dialog.keys);
        })
        .Step("dialog shown", [&] { return WindowOf(form).get_mapped(); }, [&] {
            EXPECT_TRUE(WindowOf(form).get_modal());
            EXPECT_EQ(WindowOf(form).get_transient_for(), &WindowOf(Form1));
            EXPECT_EQ(WindowOf(form).get_title(), dialog.caption);
            int left = 0, top = 0;
            WindowOf(form).get_position(left, top);
            EXPECT_EQ(left, dialog.left);
            EXPECT_EQ(top, dialog.top);
            // The window's child fills the client area, so its allocation is what the table's
            // width and height are compared with.
            EXPECT_EQ(WindowOf(form).get_child()->get_allocated_width(), dialog.width);
            EXPECT_EQ(WindowOf(form).get_child()->get_allocated_height(), dialog.height);

            // Fixed border, system menu and close button only.
            constexpr long Functions = 1, Decorations = 2;
            constexpr long Move = 4, Close = 32;
            constexpr long Border = 2, Title = 8, Menu = 16;
            EXPECT_FALSE(WindowOf(form).get_resizable());
            // The five values are flags, functions, decorations, input mode and status. With the
            // constants above the expected list is {3, 36, 26, 0, 0}: 1 + 2, then 4 + 32, then 2 +
            // 8 + 16. Resize, minimize and maximize are absent from both sets.
            EXPECT_EQ(WindowProperty(WindowOf(form), "_MOTIF_WM_HINTS"),
                      (std::vector<long>{Functions | Decorations, Move | Close, Border | Title | Menu, 0, 0}));
            // The window's icon: the application icon at 48 x 48.
            std::vector<long> icons = WindowProperty(WindowOf(form), "_NET_WM_ICON");
            // The property starts with the width and height of the first icon, followed by its
            // pixels, so at least two values must be there before they are indexed.
            ASSERT_GE(icons.size(), 2u);
            EXPECT_EQ(icons[0], 48);
            EXPECT_EQ(icons[1], 48);

            // Holds the boxes of the controls already checked. Each new box is compared with
            // these, so every pair is compared once and no control with itself.
            std::vector<std::pair<std::string, Box>> placed;
            for (const Control& control : dialog.controls) {
                SCOPED_TRACE(control.name);
                Gtk::Widget& widget = ControlOf(WindowOf(form), control);
                Box box = Bounds(WindowOf(form), widget);
                EXPECT_EQ(box.left, control.left);
                EXPECT_EQ(box.top, control.top);
                // Inside the client area: a text too long for the layout
                // (a build-time value, say) sticks out here.
                EXPECT_LE(box.left + box.width, dialog.width) << "sticks out at the right";
                EXPECT_LE(box.top + box.height, dialog.height) << "sticks out at the bottom";
                for (const auto& [other, otherBox] : placed) {
                    // Two boxes are apart when one ends at or before the start of the other in at
                    // least one direction. Touching edges are allowed: in the About table Label2
                    // starts at 24 and Label8 at 40, so Label2 may be up to 16 pixels high.
                    bool apart = box.left >= otherBox.left + otherBox.width || otherBox.left >= box.left + box.width ||
                                 box.top >= otherBox.top + otherBox.height || otherBox.top >= box.top + box.height;
                    EXPECT_TRUE(apart) << "overlaps " << other;
                }
                placed.emplace_back(control.name, box);

                // Only what opens an address has a window of its own, with the hand cursor.
                if (control.opens.empty()) {
                    // A widget without a window of its own reports the one it draws on, which here
                    // has to be the dialog's.
                    EXPECT_EQ(widget.get_window(), WindowOf(form).get_window());
                } else {
                    // The hand cursor belongs to the container around the label, so its window is
                    // examined. This `box` hides the rectangle of the same name only inside this
                    // branch; the picture checks below use the rectangle again.
                    Gtk::Widget* box = widget.get_parent();
                    // Fatal, because otherwise the cursor read next would be that of the whole
                    // dialog.
                    ASSERT_NE(box->get_window(), WindowOf(form).get_window());
                    Glib::RefPtr<Gdk::Cursor> cursor = box->get_window()->get_cursor();
                    ASSERT_TRUE(cursor);
                    EXPECT_EQ(cursor->get_cursor_type(), Gdk::HAND2);
                }

                if (control.look == Look::Picture) {
                    auto& image = dynamic_cast<Gtk::Image&>(widget);
                    // The control is one pixel larger than the icon in each direction. Together
                    // with the 48 pixel pixbuf this shows that the icon is not stretched to fill
                    // its control.
                    EXPECT_EQ(box.width, 49);
                    EXPECT_EQ(box.height, 49);
                    ASSERT_TRUE(image.get_pixbuf());
                    EXPECT_EQ(image.get_pixbuf()->get_width(), 48);
                    EXPECT_EQ(image.get_pixbuf()->get_height(), 48);
                    EXPECT_TRUE(image.get_pixbuf()->get_has_alpha());
                    // A picture has no text or font, and the cast to a label below would throw for
                    // it.
                    continue;
                }
                auto& label = dynamic_cast<Gtk::Label&>(widget);
                EXPECT_EQ(label.get_text(), control.text);
                Pango::FontDescription font = label.get_style_context()->get_font(label.get_state_flags());
                // The name is 13 characters long. Comparing just that part lets the style list
                // fallback families after it.
                EXPECT_EQ(font.get_family().substr(0, 13), "MS Sans Serif");
                // Points, for the toolkit's 96 pixels per inch.
                EXPECT_FALSE(font.get_size_is_absolute());
                // Pango stores points times 1024. A size of 8448 is 8.25 points, and 8.25 * 96 /
                // 72 gives the 11 pixels of the table. The division by a double comes first, so no
                // fraction is lost.
                EXPECT_DOUBLE_EQ(font.get_size() / double(Pango::SCALE) * 96 / 72, control.fontSize);
                bool bold = control.look == Look::Bold || control.look == Look::BoldUnderlined;
                EXPECT_EQ(font.get_weight(), bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
            }
            // Kept for the second opening, which must show the same caption and label texts.
            firstTexts = Texts(WindowOf(form), dialog);

            // The main window takes no input meanwhile: the other dialog's
            // shortcut, pressed there, opens nothing.
            PressKeys(WindowOf(Form1), dialog.keys == std::string("ctrl+F3") ? "ctrl+F5" : "ctrl+F3");
            // Moved the way a window manager moves it for the user.
            RunTool({"xdotool", "windowmove", std::to_string(Xid(WindowOf(form))), "300", "150"});
            // Makes sure the server has taken the key press and the move before the next step
            // starts waiting for their events; otherwise "nothing pending" could hold too early.
            SyncWithTheServer();
        })
        .Step("keys and move handled", InputHandled, [&] {
            // One of the two dialogs is the one under test, so both being visible means that the
            // other shortcut got through.
            EXPECT_FALSE(WindowOf(Form2).get_visible() && WindowOf(Form3).get_visible()) << "a second dialog opened";
            EXPECT_TRUE(WindowOf(form).get_visible());
            RequestClose(WindowOf(form));
        })
        .Step("dialog closed", [&] { return !WindowOf(form).get_visible(); }, [&] {
            EXPECT_TRUE(WindowOf(Form1).get_visible());
            PressKeys(WindowOf(Form1), dialog.keys);
        })
        .Step("dialog shown again", [&] { return WindowOf(form).get_mapped(); }, [&] {
            EXPECT_EQ(Texts(WindowOf(form), dialog), firstTexts);
            int left = 0, top = 0;
            WindowOf(form).get_position(left, top);
            // The move went to 300, 150, which is neither dialog's first position, so a dialog put
            // back to its stored place on reopening would be noticed.
            EXPECT_EQ(left, 300) << "shown where it was left";
            EXPECT_EQ(top, 150);
            RequestClose(WindowOf(form));
        })
        .Step("closed again", [&] { return !WindowOf(form).get_visible(); }, [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    // An exit code of 0 alone would also fit a program that ended before the last step. This
    // requires that the script ran through, and otherwise names the step it was waiting for.
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogOpening, ::testing::Values(&About, &BroadcastHelp),
                         [](const auto& info) { return std::string(info.param->name); });

// ------------------------------------------------------------------- clicks

// Where to click a control: the middle of its box, or the middle of a piece
// of its text.
std::pair<int, int> ClickPoint(Gtk::Window& form, Gtk::Widget& widget, const std::string& piece = "")
{
    Box box = Bounds(form, widget);
    auto* label = dynamic_cast<Gtk::Label*>(&widget);
    if (piece.empty() || label == nullptr)
        return {box.left + box.width / 2, box.top + box.height / 2};
    // The text is copied into a std::string so that find counts bytes, as index_to_pos expects.
    // The Czech texts have letters of two bytes, and a position counted in characters would fall
    // too far left after them.
    const std::string text = label->get_text();
    const std::size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    Pango::Rectangle first = label->get_layout()->index_to_pos(static_cast<int>(at));
    // This is the position just after the piece, so the point between the two left edges lies in
    // its middle. Pango's units are divided out at the end: edges at 102400 and 204800 give 307200
    // / 2 / 1024 = 150 pixels, to which the label's offset is added.
    Pango::Rectangle last = label->get_layout()->index_to_pos(static_cast<int>(at + piece.size()));
    // A label without a window of its own draws on the dialog's window, at
    // these offsets.
    int offsetX = 0, offsetY = 0;
    label->get_layout_offsets(offsetX, offsetY);
    return {offsetX + (first.get_x() + last.get_x()) / 2 / Pango::SCALE, box.top + box.height / 2};
}

struct Click {
    const char* control;
    std::string piece; // a piece of the label's text to click, or the middle
    int clicks;        // 2: a double click
    std::string opens; // the address expected, or empty
};

// Lists one click on the middle of each control in table order, then the two addresses within the
// help text, then one double click. That makes 11 clicks for About and 14 for BroadcastHelp.
std::vector<Click> ClicksOn(const Dialog& dialog)
{
    std::vector<Click> clicks;
    for (const Control& control : dialog.controls)
        clicks.push_back({control.name, "", 1, control.opens});
    if (&dialog == &BroadcastHelp) {
        // The addresses inside the help text are plain text.
        clicks.push_back({"lang_022", build::HostingServiceAddress, 1, ""});
        clicks.push_back({"lang_023", build::PortalHostName, 1, ""});
    }
    // A double click on a link opens its address once.
    for (const Control& control : dialog.controls) {
        // Takes the first control drawn as a link and stops: Label7 in About, Label11 in
        // BroadcastHelp. Label6 also opens an address but is passed over because its look is bold.
        if (control.look == Look::Link) {
            clicks.push_back({control.name, "", 2, control.opens});
            break;
        }
    }
    return clicks;
}

class DialogClicks : public ::testing::TestWithParam<const Dialog*> {};

// `expected` grows by one address for each click that should open something, and the whole list is
// compared after each click. An extra, missing, repeated or misdirected address therefore shows at
// the click that caused it.
TEST_P(DialogClicks, EachLinkOpensExactlyItsAddressAndNothingElseOpensAnything)
{
    const Dialog& dialog = *GetParam();
    TempConfigHome home;
    UseLayoutTexts(home);
    FakeUrlHandler handler(home);
    toolkit::TForm* form = nullptr;
    bool sawBox = false;
    std::vector<std::string> expected;

    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] {
        form = dialog.Form();
        PressKeys(WindowOf(Form1), dialog.keys);
    });
    script.Step("dialog shown", [&] { return WindowOf(form).get_mapped(); });
    for (const Click& click : ClicksOn(dialog)) {
        const std::string what = std::string(click.control) + (click.piece.empty() ? "" : " at " + click.piece) +
                                 (click.clicks == 2 ? ", double" : "");
        // `click` is captured by copy because the action runs after this loop and its list are
        // gone. `form` and `expected` stay references, since their values change while the script
        // runs.
        script.Step("click " + what, [] { return true; }, [&, click] {
            Gtk::Widget& widget = *FindControl(WindowOf(form), click.control);
            auto [x, y] = ClickPoint(WindowOf(form), widget, click.piece);
            ClickInWindow(WindowOf(form), x, y, click.clicks);
            SyncWithTheServer();
            if (!click.opens.empty())
                expected.push_back(click.opens);
        });
        script.Step("handled " + what, [&] {
            // The condition can be evaluated several times, so a message box seen in one
            // evaluation is remembered even if it has closed by the next.
            sawBox = sawBox || VisibleMessageBox() != nullptr;
            // Starting the handler takes time after the click, so an opening click waits until
            // enough starts are recorded. For a click that opens nothing the count is already
            // reached, and only the pending events are waited for.
            return InputHandled() && handler.Starts().size() >= expected.size();
        }, [&, what] {
            EXPECT_TRUE(WindowOf(form).get_visible()) << "the dialog closed after " << what;
            EXPECT_EQ(handler.OpenedAddresses(), expected) << "after " << what;
        });
    }
    script.Step("done", [] { return true; }, [&] {
        RequestClose(WindowOf(form));
        Application->Terminate();
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(sawBox);
    // Compared once more after the program has ended, which catches an address handed over after
    // the last click was checked.
    EXPECT_EQ(handler.OpenedAddresses(), expected);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogClicks, ::testing::Values(&About, &BroadcastHelp),
                         [](const auto& info) { return std::string(info.param->name); });

// The mail links when the desktop has no mail program: nothing to report, and
// the dialog stays open.
class NoMailProgram : public ::testing::TestWithParam<const Dialog*> {};

TEST_P(NoMailProgram, MailLinkReportsNothingAndTheDialogStaysOpen)
{
    const Dialog& dialog = *GetParam();
    TempConfigHome home;
    UseLayoutTexts(home);
    // Registers the fake program for web addresses only, so that it does not answer the mail link
    // itself.
    FakeUrlHandler handler(home, {"http", "https"});
    // The result depends on the machine: with a real mail program installed the click would start
    // it, and the case under test could not arise.
    if (FakeUrlHandler::AnyHandlerFor("mailto"))
        GTEST_SKIP() << "this machine has a mail program installed";
    // Picks the first control whose address starts with "mailto:", which is Label9 in About and
    // Label11 in BroadcastHelp. The result is used without a check, so a dialog added to this
    // suite must have a mail link.
    const Control& mailLink = *std::find_if(dialog.controls.begin(), dialog.controls.end(), [](const Control& c) {
        return c.opens.rfind("mailto:", 0) == 0;
    });
    toolkit::TForm* form = nullptr;
    bool sawBox = false;

    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            form = dialog.Form();
            PressKeys(WindowOf(Form1), dialog.keys);
        })
        .Step("dialog shown", [&] { return WindowOf(form).get_mapped(); }, [&] {
            auto [x, y] = ClickPoint(WindowOf(form), *FindControl(WindowOf(form), mailLink.name));
            ClickInWindow(WindowOf(form), x, y);
            SyncWithTheServer();
        })
        .Step("click handled", [&] {
            sawBox = sawBox || VisibleMessageBox() != nullptr;
            return InputHandled();
        }, [&] {
            EXPECT_TRUE(WindowOf(form).get_visible());
            RequestClose(WindowOf(form));
            Application->Terminate();
        });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(sawBox);
    // The fake program must not have been started either: a mail address may not fall back to the
    // web browser.
    EXPECT_TRUE(handler.Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, NoMailProgram, ::testing::Values(&About, &BroadcastHelp),
                         [](const auto& info) { return std::string(info.param->name); });

// --------------------------------------------------------------- screenshots

struct Rgb {
    // Channels run from 0 to 255 but are held as int, so that their differences can be negative
    // before abs is applied.
    int red, green, blue;
};

// A copy of the window's pixels, taken once when constructed. It starts at the window's origin, so
// the boxes returned by Bounds can be used as pixel positions. The grab can yield null, so the
// bool conversion has to be tested before At or Save is used.
class Screenshot {
public:
    explicit Screenshot(Gtk::Window& window)
        : picture_(Glib::wrap(gdk_pixbuf_get_from_window(window.get_window()->gobj(), 0, 0,
                                                          window.get_allocated_width(),
                                                          window.get_allocated_height())))
    {
    }
    Rgb At(int x, int y) const
    {
        // Rows may be padded, so the row stride is used and not the width times the channels. The
        // channel count covers pictures with and without alpha.
        const guint8* pixel = picture_->get_pixels() + y * picture_->get_rowstride() + x * picture_->get_n_channels();
        return {pixel[0], pixel[1], pixel[2]};
    }
    void Save(const std::string& name) const
    {
        std::filesystem::create_directories(BinaryDir() / "screenshots");
        picture_->save((BinaryDir() / "screenshots" / (name + ".png")).string(), "png");
    }
    explicit operator bool() const { return static_cast<bool>(picture_); }

private:
    Glib::RefPtr<Gdk::Pixbuf> picture_;
};

bool Blue(Rgb c)
{
    // Accepts strong blue only. Smoothed edges of a letter do not count: half blue over a
    // background of 240 gives about 120, 120, 247, and its red is too high.
    return c.blue > 150 && c.red < 100 && c.green < 100;
}

bool Ink(Rgb c, Rgb background)
{
    // Adds up the differences of the three channels. Black on a background of 240 gives 720 and
    // counts as ink, while a faint edge that darkens each channel by 48 gives 144 and does not.
    return std::abs(c.red - background.red) + std::abs(c.green - background.green) +
               std::abs(c.blue - background.blue) > 150;
}

// The longest unbroken horizontal run of ink in `box`: an underline runs
// under the whole text, while letters leave gaps.
int LongestInkRun(const Screenshot& shot, Box box, Rgb background)
{
    int longest = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
        int run = 0;
        for (int x = box.left; x < box.left + box.width; ++x) {
            // A background pixel sets the run back to zero: ink, ink, gap, ink counts 1, 2, 0, 1
            // and leaves 2 as the longest. The counter also starts anew in each row, so runs do
            // not join across lines.
            run = Ink(shot.At(x, y), background) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

class DialogLook : public ::testing::TestWithParam<const Dialog*> {};

TEST_P(DialogLook, ScreenshotShowsTheIconUnscaledAndOnlyTheLinksBlue)
{
    const Dialog& dialog = *GetParam();
    TempConfigHome home;
    UseLayoutTexts(home);
    toolkit::TForm* form = nullptr;
    bool drawn = false;

    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            form = dialog.Form();
            // Connected before the shortcut is pressed, so the first drawing cannot be missed. The
            // comma expression sets the flag and returns false, which lets the drawing go on.
            WindowOf(form).signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) { return drawn = true, false; },
                                        true);
            PressKeys(WindowOf(Form1), dialog.keys);
        })
        .Step("dialog drawn", [&] { return drawn; })
        .Step("drawing finished", [] { return true; }, [&] {
            // Taken in a step of its own, because the flag is set while the frame is still being
            // drawn and the window may not show it yet.
            Screenshot shot(WindowOf(form));
            ASSERT_TRUE(shot);
            shot.Save(dialog.name);
            // The top right corner of both dialogs is empty.
            const Rgb background = shot.At(dialog.width - 2, 2);

            for (const Control& control : dialog.controls) {
                SCOPED_TRACE(control.name);
                Box box = Bounds(WindowOf(form), ControlOf(WindowOf(form), control));
                if (control.look == Look::Picture) {
                    // The icon over the background, pixel for pixel from the
                    // top left; the 49th column and row stay empty.
                    auto icon = Gdk::Pixbuf::create_from_resource("/org/kalmeo/player/icon.png");
                    // Differing pixels are counted, so a misplaced icon gives one failure with a
                    // number and not up to 2304 separate ones.
                    int wrong = 0;
                    for (int y = 0; y < 48; ++y) {
                        for (int x = 0; x < 48; ++x) {
                            const guint8* p = icon->get_pixels() + y * icon->get_rowstride() + x * 4;
                            // Lays one channel of the icon over the background by its alpha, p[3].
                            // With a value of 200, alpha 128 and a background of 240 this is (200
                            // * 128 + 240 * 127) / 255 = 219. Alpha 0 leaves the background, 255
                            // the icon's own colour.
                            auto blend = [&](int i, int under) { return (p[i] * p[3] + under * (255 - p[3])) / 255; };
                            Rgb want{blend(0, background.red), blend(1, background.green), blend(2, background.blue)};
                            Rgb got = shot.At(box.left + x, box.top + y);
                            // A difference of up to 3 per channel is allowed, since the drawing
                            // library may round the blending differently.
                            if (std::abs(got.red - want.red) > 3 || std::abs(got.green - want.green) > 3 ||
                                std::abs(got.blue - want.blue) > 3)
                                ++wrong;
                        }
                    }
                    EXPECT_EQ(wrong, 0) << "pixels that are not the icon's";
                    // Index 48 is the 49th column and row. Ink there would mean that the icon was
                    // stretched to the size of its control.
                    for (int i = 0; i < 49; ++i) {
                        EXPECT_FALSE(Ink(shot.At(box.left + 48, box.top + i), background));
                        EXPECT_FALSE(Ink(shot.At(box.left + i, box.top + 48), background));
                    }
                    continue;
                }
                int blue = 0, ink = 0;
                for (int y = box.top; y < box.top + box.height; ++y) {
                    for (int x = box.left; x < box.left + box.width; ++x) {
                        blue += Blue(shot.At(x, y)) ? 1 : 0;
                        ink += Ink(shot.At(x, y), background) ? 1 : 0;
                    }
                }
                // Guards the checks that follow: for a label that drew nothing, "no blue" and "no
                // long run" would hold without proving anything.
                EXPECT_GT(ink, 20) << "no text drawn";
                const bool underlined = control.look == Look::Link || control.look == Look::BoldUnderlined;
                // More than half of the ink must be blue, not all of it, because smoothed edges
                // count as ink without passing as blue. For the other labels a single blue pixel
                // is a failure.
                if (control.look == Look::Link)
                    EXPECT_GT(blue, ink / 2) << "a link is blue";
                else
                    EXPECT_EQ(blue, 0) << "only links are blue";
                int run = LongestInkRun(shot, box, background);
                // For a label 100 pixels wide an underline needs an unbroken run of at least 90,
                // and a label without one must stay below 50. The gap between the limits keeps
                // small differences in drawing from deciding the result.
                if (underlined)
                    EXPECT_GE(run, box.width * 9 / 10) << "underlined";
                else
                    EXPECT_LT(run, box.width / 2) << "not underlined";
            }
            RequestClose(WindowOf(form));
            Application->Terminate();
        });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogLook, ::testing::Values(&About, &BroadcastHelp),
                         [](const auto& info) { return std::string(info.param->name); });

// ------------------------------------------------ a page asking for a window

TEST(StationPage, LinkToANewWindowGoesToTheDesktopsBrowser)
{
    TempConfigHome home;
    FakeUrlHandler handler(home);
    DemoPortal portal;
    // The address carries a query of its own, so the test also shows that it reaches the desktop's
    // browser whole.
    const std::string outside = "http://" + std::string(build::PortalHost) + "/outside?from=station-page";
    gchar* escaped = g_uri_escape_string(outside.c_str(), nullptr, FALSE);
    const std::string page = "http://" + std::string(build::PortalHost) + "/new-window?to=" + escaped;
    g_free(escaped);

    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            // The page in the browser as a station pick puts it there.
            Form1->WebBrowser1->SetVisible(true);
            WidgetOf(Form1->pozadi).set_visible(false);
            Form1->WebBrowser1->Navigate(page);
        })
        .Step("page shown", [&] { return portal.Requests("/new-window-shown") == 1; }, [&] {
            Gtk::Widget* view = Glib::wrap(GTK_WIDGET(Form1->WebBrowser1->View()));
            int x = 0, y = 0;
            // Translates the middle of the browser view into the main window's coordinates, which
            // ClickInWindow takes. The previous step waited for the page's own request, so the
            // page is there to receive the click.
            view->translate_coordinates(WindowOf(Form1), view->get_allocated_width() / 2, view->get_allocated_height() / 2, x, y);
            ClickInWindow(WindowOf(Form1), x, y);
        })
        .Step("address handed over", [&] { return !handler.Starts().empty(); }, [&] {
            EXPECT_EQ(handler.OpenedAddresses(), std::vector<std::string>{outside});
            Application->Terminate();
        });
    // Sets a time limit of 60 seconds for this script, where the others use the default.
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    // The portal would record a request for /outside if the embedded view followed the link, so
    // zero shows that the address went to the handler alone.
    EXPECT_EQ(portal.Count([](const PortalEvent& e) { return e.path == "/outside"; }), 0)
        << "the embedded browser loaded the address itself";
}

} // namespace
