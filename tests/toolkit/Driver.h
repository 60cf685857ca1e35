#pragma once

// What the toolkit's tests need from the screen, the same on every backend:
// real input (keys and clicks go through the window system, as a person's
// would) and what the window system shows. One implementation per backend.
#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Menus.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/RadioButton.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace contract {

using namespace std::chrono_literals;

// The application object set up for the tests' own layouts, titled `title`.
void StartToolkit(const std::string& title = "Contract");

// Runs the toolkit's messages until `condition` holds; false when `limit`
// passes first.
bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

// Steps run from inside whatever loop turns at the time (a modal window's,
// a popup menu's, a message box's): each waits until its condition holds,
// then acts. Out of time, the test fails and the application terminates,
// which ends every loop.
class Script {
public:
    Script& Step(std::string what, std::function<bool()> ready, std::function<void()> act = {});
    void Start(std::chrono::milliseconds limit = 15s);
    ~Script();

    bool Finished() const { return next_ == steps_.size(); }
    std::string Pending() const;

private:
    bool Poll();
    bool PollOnce();

    struct Entry {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Entry> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool stopped_ = false;
    bool polling_ = false;
    std::function<void()> stop_;
};

// Closes every window, menu and box of the program on screen, as a person
// would: what a test leaves open when it has failed must not hold it.
void CloseEverything();

// Calls `tick` every few milliseconds from the message loop until it
// returns false or the returned function is called.
std::function<void()> EveryFewMilliseconds(std::function<bool()> tick);

// A point on the screen .
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Key presses to whatever has the keyboard focus, in xdotool's names and
// separated by blanks: "Tab shift+Tab Down Escape Return alt+t ctrl+F6 h".
void PressKeys(const std::string& keys);

// Returns once the input sent so far has been handled.
void Settle();

// Left-button clicks at the middle of a control (for a menu item: of the
// item in its menu, which must be open unless it sits in the menu bar).
void Click(const toolkit::TControl& control, int clicks = 1);

// What the window manager sends when the user clicks the close box.
void PressCloseBox(const toolkit::TForm& form);

// The text the window system shows for a control: a label's, a group box's
// or a radio button's caption, a menu item's label with its access key
// marked by "_" before it.
std::string ShownText(const toolkit::TControl& control);
std::string ShownCaption(const toolkit::TForm& form);
bool ShownChecked(const toolkit::TRadioButton& button);
bool ShownVisible(const toolkit::TControl& control);
bool ShownVisible(const toolkit::TForm& form);

// How many of the program's windows the window system has (shown or not).
int WindowsMade();

// Where keys go: the form is the active window, the control has the focus in it.
bool Active(const toolkit::TForm& form);
bool HasFocus(const toolkit::TControl& control);

// Whether the popup menu is open on screen.
bool MenuOpen(const toolkit::TPopupMenu& menu);
// The top left corner of the popup or submenu open on screen, if any.
std::optional<ScreenPoint> OpenMenuCorner();
// Whether a menu bar's submenu is open on screen (the one `item` opens).
bool SubmenuOpen(const toolkit::TMenuItem& item);

// The size of the picture a picture control shows; 0 x 0 for none.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize ShownPicture(const toolkit::TImage& image);

// The buttons on the window's title bar and what the window manager may do
// with it, as the window asks for them.
struct TitleBar {
    bool close = false;
    bool minimize = false;
    bool maximize = false;
    bool resizable = false;
};
TitleBar TitleBarOf(const toolkit::TForm& form);

// A message box of the program on screen.
struct ShownBox {
    std::string title;
    std::string text;
    bool errorIcon = false;
};
std::optional<ShownBox> ShownMessageBox();

ScreenPoint ScreenCorner(const toolkit::TForm& form); // the top left of its client area

} // namespace contract
