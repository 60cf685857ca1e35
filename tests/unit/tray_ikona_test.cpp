// The tray component against a recording stand-in for the notification area
// and the window manager.
#include "TrayIkonka.h"

#include "toolkit/gtk/Native.h"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::LParam;
using platform::MessageResult;
using platform::NotifyIconData;
using platform::WindowHandle;
using platform::WindowMessage;
using platform::WParam;

// These values differ from each other so that a logged number shows where it came from.
// DefaultResult is not zero, which tells default handling apart from the 0 returned for a tray
// message.
constexpr WindowHandle HiddenWindow = 81;
constexpr WindowMessage RegisteredNumber = 0xC0DE;
constexpr MessageResult DefaultResult = 77;
// A made-up handle that is only compared. It is const rather than constexpr because a
// reinterpret_cast is not allowed in a constant expression.
const platform::IconHandle SystemLogo = reinterpret_cast<platform::IconHandle>(0x7001);

// Records every request in order; the hidden window's handler is kept so the
// test can deliver messages to it.
class Recorder : public platform::NotificationArea, public platform::WindowManager {
public:
    // Holds a copy of the data, because the caller's structure may change after the call and the
    // tests compare each call as it was made.
    struct ShellCall {
        std::uint32_t action;
        NotifyIconData data;
    };
    std::vector<ShellCall> shell;
    // Menus given to icons: "window id handle", each after the shell calls made before it.
    std::vector<std::string> menus;
    // One line of text per logged call. RecordingPopup writes to the same list, so the order of
    // menu and window calls can be checked together. IconOnScreen, SetIconMenu,
    // SetTrayChangeHandler, Send and ApplicationWindow leave no line here.
    std::vector<std::string> log;
    // Filled by AllocateWindow while the module starts, so messages can be delivered only after
    // that.
    platform::MessageHandler handler;
    // Holds whatever handler was set last; an empty one set at shutdown makes this test as false.
    platform::TrayChangeHandler trayChanges;
    bool onScreen = true;

    bool NotifyIcon(platform::NotifyAction action, const NotifyIconData& data) override
    {
        shell.push_back({action, data});
        log.push_back("NotifyIcon " + std::to_string(action));
        return true;
    }
    bool IconOnScreen(WindowHandle, std::uint32_t) override { return onScreen; }
    // Writes the number of shell calls so far in front, which places the menu call relative to
    // adds and deletes without mixing it into log. Handles appear in decimal: 0x111 is 273, and no
    // menu is 0.
    bool SetIconMenu(WindowHandle window, std::uint32_t id, platform::MenuHandle menu) override
    {
        menus.push_back("after " + std::to_string(shell.size()) + ": " + std::to_string(window) + " " +
                        std::to_string(id) + " " + std::to_string(reinterpret_cast<std::uintptr_t>(menu)));
        return true;
    }

    void SetTrayChangeHandler(platform::TrayChangeHandler h) override { trayChanges = std::move(h); }

    WindowMessage RegisterMessage(const std::string& name) override
    {
        log.push_back("RegisterMessage " + name);
        return RegisteredNumber;
    }
    WindowHandle AllocateWindow(platform::MessageHandler h) override
    {
        log.push_back("AllocateWindow");
        handler = std::move(h);
        return HiddenWindow;
    }
    void DeallocateWindow(WindowHandle window) override { log.push_back("DeallocateWindow " + std::to_string(window)); }
    void Post(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        log.push_back("Post " + Message(window, message, wParam, lParam));
    }
    MessageResult Send(WindowHandle, WindowMessage, WParam, LParam) override { return 0; }
    // The distinct result lets a test see that the manager returned this answer and did not just
    // make the call.
    MessageResult DefaultHandling(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        log.push_back("DefaultHandling " + Message(window, message, wParam, lParam));
        return DefaultResult;
    }
    void SetForeground(WindowHandle window) override { log.push_back("SetForeground " + std::to_string(window)); }
    platform::Point CursorPosition() override
    {
        log.push_back("CursorPosition");
        return {310, 420};
    }
    WindowHandle ApplicationWindow() override { return 5; }
    void Show(WindowHandle window, platform::ShowCommand command) override
    {
        log.push_back("Show " + std::to_string(window) + " " + std::to_string(command));
    }
    platform::IconHandle LoadSystemIcon(platform::SystemIcon icon) override
    {
        log.push_back("LoadSystemIcon " + std::to_string(icon));
        return SystemLogo;
    }

    // Fields are window, message, wParam and lParam in decimal, so WM_USER posted to the hidden
    // window reads "81 1024 0 0".
    static std::string Message(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam)
    {
        return std::to_string(window) + " " + std::to_string(message) + " " + std::to_string(wParam) + " " +
               std::to_string(lParam);
    }
};

// Replaces the real menu, so nothing opens on a screen. It keeps a reference to the log, which
// must outlive it; the fixture's recorder outlives the locals of a test body.
class RecordingPopup : public toolkit::TPopupMenu {
public:
    explicit RecordingPopup(std::vector<std::string>& log, std::uintptr_t handle = 0)
        : TPopupMenu(nullptr), log_(log), handle_(handle)
    {
    }
    void Popup(int X, int Y) override { log_.push_back("Popup " + std::to_string(X) + " " + std::to_string(Y)); }
    platform::MenuHandle Handle() const override { return reinterpret_cast<platform::MenuHandle>(handle_); }

private:
    std::vector<std::string>& log_;
    std::uintptr_t handle_;
};

// The module runs again on the recorder for each test, then on the system.
class TrayIkona : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gtk::Main::init_gtkmm_internals(); }
    void SetUp() override
    {
        // The module is already running on the system's services, so it has to be shut down before
        // it can start on the recorder. The recorder is passed twice because it implements both
        // interfaces.
        TrayIkonkaShutdown();
        TrayIkonkaStartup(fake, fake);
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed: the module was given the recorder by
        // reference and would otherwise go on using it after its end.
        TrayIkonkaShutdown();
        TrayIkonkaStartup(platform::SystemNotificationArea(), platform::SystemWindowManager());
    }

    // Calls the hidden window's handler directly, without a message queue, so all effects are
    // recorded when it returns.
    MessageResult Deliver(WindowMessage message, WParam wParam, LParam lParam)
    {
        return fake.handler(message, wParam, lParam);
    }

    Recorder fake;
};

// The pixels are never set, since the tests compare only the icon's handle. What matters is that
// the icon is not empty.
toolkit::TIcon Picture()
{
    return toolkit::gtk::IconFromPixbuf(Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 48, 48));
}

TEST_F(TrayIkona, ModuleStartUpRegistersTheMessageAndOneHiddenWindow)
{
    EXPECT_EQ(fake.log, (std::vector<std::string>{"RegisterMessage RUR.TrayNotifyIconMsg", "AllocateWindow"}));
    EXPECT_EQ(TrayNotifyMessage, RegisteredNumber);
    EXPECT_EQ(IconManager->Handle(), HiddenWindow);
    {
        // Start-up left two log lines and the two components bring the count to four, the last
        // being an icon load. A further AllocateWindow would raise the count.
        TTrayIkona first, second;
        EXPECT_EQ(fake.log.size(), 4u) << "components share the window: no more allocations";
        EXPECT_EQ(fake.log.back(), "LoadSystemIcon 32517");
    }
    fake.log.clear();
    TrayIkonkaShutdown();
    EXPECT_EQ(fake.log, (std::vector<std::string>{"DeallocateWindow 81"}));
    // Started again because TearDown shuts the module down once more and expects it to be running.
    TrayIkonkaStartup(fake, fake);
}

enum class Shows { Nothing, DefaultIcon, OwnIcon };

// One expected shell call. The flags are bits: 1 for the callback message, 2 for the icon and 4
// for the tip, so 7 marks all three and a change of hint alone is 4.
struct ExpectedCall {
    std::uint32_t action;
    std::uint32_t flags;
    std::string tip;
    Shows icon;
};

// writes acts on a fresh component and a picture that is not empty. calls must also list the
// delete made by the component's destructor when the icon is still shown.
struct WriteCase {
    const char* name;
    std::function<void(TTrayIkona&, const toolkit::TIcon&)> writes;
    std::vector<ExpectedCall> calls;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the bytes
// of the structure.
void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PropertyWrites : public TrayIkona, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PropertyWrites, MakeExactlyTheseShellCalls)
{
    const WriteCase& c = GetParam();
    // Lives outside the inner block because its handle is compared after the component is gone.
    const toolkit::TIcon picture = Picture();
    {
        // The block ends the component before the calls are counted, so a delete from its
        // destructor is part of the list.
        TTrayIkona component;
        c.writes(component, picture);
    }
    const std::vector<Recorder::ShellCall>& calls = fake.shell;
    // An assertion that stops the test, because the loop indexes both lists with the same counter.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const NotifyIconData& data = calls[i].data;
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].action, c.calls[i].action);
        EXPECT_EQ(data.uFlags, c.calls[i].flags);
        EXPECT_EQ(std::string(data.szTip), c.calls[i].tip);
        EXPECT_EQ(data.hIcon, c.calls[i].icon == Shows::OwnIcon ? picture.Handle() : SystemLogo);
        // Every field is filled at every call, whatever the flags.
        EXPECT_EQ(data.cbSize, 88u);
        EXPECT_EQ(data.hWnd, HiddenWindow);
        // The identifier's value is free, but it must not be zero and must stay the same from the
        // add to the delete, or the tray could not match the calls to one icon.
        EXPECT_EQ(data.uID, calls[0].data.uID);
        EXPECT_NE(data.uID, 0u);
        EXPECT_EQ(data.uCallbackMessage, RegisteredNumber);
    }
}

const std::string A100(100, 'a');
const std::string A63(63, 'a');
// Repeats whole strings, so a character of several bytes stays in one piece: 63 times "ř" is 63
// characters but 126 bytes.
std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Lists ending in NIM_DELETE mostly owe it to the destructor; in ShownThenHidden the write itself
// deletes and the destructor adds nothing. In the malformed hint the letter a takes one of the 63
// places, which leaves 62 for replacement characters. The embedded null is given with an explicit
// length of 5, since a plain literal would end at it.
INSTANTIATE_TEST_SUITE_P(Tray, PropertyWrites, ::testing::Values(
    WriteCase{"ShownTwiceAddsOnce", [](TTrayIkona& t, auto&) { t.SetIconVisible(true); t.SetIconVisible(true); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_DELETE, 7, "", Shows::DefaultIcon}}},
    WriteCase{"HiddenWithoutBeingShownCallsNothing", [](TTrayIkona& t, auto&) { t.SetIconVisible(false); }, {}},
    WriteCase{"ShownThenHiddenAddsThenDeletes",
              [](TTrayIkona& t, auto&) { t.SetIconVisible(true); t.SetIconVisible(false); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_DELETE, 7, "", Shows::DefaultIcon}}},
    WriteCase{"LongHintShowsItsFirst63Characters",
              [](TTrayIkona& t, auto&) { t.SetIconVisible(true); t.SetHint(A100); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_MODIFY, 4, A63, Shows::DefaultIcon},
               {NIM_DELETE, 7, A63, Shows::DefaultIcon}}},
    WriteCase{"LongHintCountsCharactersNotBytes",
              [](TTrayIkona& t, auto&) { t.SetHint(Repeat("ř", 70)); t.SetIconVisible(true); },
              {{NIM_ADD, 7, Repeat("ř", 63), Shows::DefaultIcon}, {NIM_DELETE, 7, Repeat("ř", 63), Shows::DefaultIcon}}},
    // A malformed piece of UTF-8 is one character, shown as U+FFFD: the
    // tip is always text the trays can take.
    WriteCase{"MalformedHintShowsAReplacementPerPiece",
              [](TTrayIkona& t, auto&) { t.SetHint("a\xC0\x80" + Repeat("\xE2\x82", 70)); t.SetIconVisible(true); },
              {{NIM_ADD, 7, "a" + Repeat("\xEF\xBF\xBD", 62), Shows::DefaultIcon},
               {NIM_DELETE, 7, "a" + Repeat("\xEF\xBF\xBD", 62), Shows::DefaultIcon}}},
    WriteCase{"HintEndsAtItsFirstNull",
              [](TTrayIkona& t, auto&) { t.SetHint(Glib::ustring(std::string("ab\0cd", 5))); t.SetIconVisible(true); },
              {{NIM_ADD, 7, "ab", Shows::DefaultIcon}, {NIM_DELETE, 7, "ab", Shows::DefaultIcon}}},
    WriteCase{"SameHintAgainCallsNothingButCaseCounts",
              [](TTrayIkona& t, auto&) { t.SetIconVisible(true); t.SetHint("Hraje"); t.SetHint("Hraje"); t.SetHint("hraje"); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_MODIFY, 4, "Hraje", Shows::DefaultIcon},
               {NIM_MODIFY, 4, "hraje", Shows::DefaultIcon}, {NIM_DELETE, 7, "hraje", Shows::DefaultIcon}}},
    WriteCase{"HintWhileHiddenIsCarriedByTheNextAdd",
              [](TTrayIkona& t, auto&) { t.SetHint("Kalmeo"); t.SetIconVisible(true); },
              {{NIM_ADD, 7, "Kalmeo", Shows::DefaultIcon}, {NIM_DELETE, 7, "Kalmeo", Shows::DefaultIcon}}},
    WriteCase{"IconWhileShownModifiesThePictureOnlyEvenWhenTheSame",
              [](TTrayIkona& t, auto& picture) { t.SetIconVisible(true); t.SetIcon(&picture); t.SetIcon(&picture); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_MODIFY, 2, "", Shows::OwnIcon},
               {NIM_MODIFY, 2, "", Shows::OwnIcon}, {NIM_DELETE, 7, "", Shows::OwnIcon}}},
    WriteCase{"IconWhileHiddenIsCarriedByTheNextAdd",
              [](TTrayIkona& t, auto& picture) { t.SetIcon(&picture); t.SetIconVisible(true); },
              {{NIM_ADD, 7, "", Shows::OwnIcon}, {NIM_DELETE, 7, "", Shows::OwnIcon}}},
    WriteCase{"EmptyOrAbsentIconShowsTheDefaultIcon",
              [](TTrayIkona& t, auto& picture) {
                  // A valid pointer to an icon without a picture, as opposed to the nullptr passed
                  // last. Both must lead back to the default icon, and the next real picture must
                  // still be taken.
                  const toolkit::TIcon empty;
                  t.SetIcon(&picture); t.SetIconVisible(true); t.SetIcon(&empty); t.SetIcon(&picture); t.SetIcon(nullptr);
              },
              {{NIM_ADD, 7, "", Shows::OwnIcon}, {NIM_MODIFY, 2, "", Shows::DefaultIcon},
               {NIM_MODIFY, 2, "", Shows::OwnIcon}, {NIM_MODIFY, 2, "", Shows::DefaultIcon},
               {NIM_DELETE, 7, "", Shows::DefaultIcon}}},
    WriteCase{"LoadedWithIconVisibleAddsOnceMore",
              [](TTrayIkona& t, auto&) { t.SetIconVisible(true); t.Loaded(); },
              {{NIM_ADD, 7, "", Shows::DefaultIcon}, {NIM_ADD, 7, "", Shows::DefaultIcon},
               {NIM_DELETE, 7, "", Shows::DefaultIcon}}},
    WriteCase{"LoadedWithoutIconVisibleCallsNothing", [](TTrayIkona& t, auto&) { t.Loaded(); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// mouse is the lParam the tray sends, clicks the expected number of OnClick calls, and popup tells
// whether the menu should open.
struct PressCase {
    const char* name;
    LParam mouse;
    int clicks;
    bool popup;
};

class Presses : public TrayIkona, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Presses, OnlyALeftPressClicksAndOnlyARightPressOpensTheMenu)
{
    const PressCase& c = GetParam();
    TTrayIkona component;
    RecordingPopup popup(fake.log);
    int clicks = 0;
    toolkit::TObject* sender = nullptr;
    component.OnClick = [&](toolkit::TObject* s) { ++clicks; sender = s; };
    component.SetPopupMenu(&popup);
    component.SetIconVisible(true);
    // Tray messages carry the icon's identifier in wParam, and the manager uses it to find the
    // component. The test reads it from the recorded add.
    const WParam id = fake.shell.front().data.uID;
    // Drops the lines from start-up and from showing the icon, so the comparisons below see the
    // press alone.
    fake.log.clear();

    // Every tray message for this icon is answered with 0, including mouse events that do nothing;
    // none of them goes to default handling.
    EXPECT_EQ(Deliver(TrayNotifyMessage, id, c.mouse), 0);
    EXPECT_EQ(clicks, c.clicks);
    if (c.clicks > 0) {
        EXPECT_EQ(sender, IconManager) << "the manager is the sender";
    }
    if (c.popup) {
        // The order is part of the contract. The hidden window comes to the front before the menu
        // opens, so that on Windows a click elsewhere closes it, and the empty message is posted
        // only after Popup has returned.
        EXPECT_EQ(fake.log, (std::vector<std::string>{"SetForeground 81", "CursorPosition", "Popup 310 420",
                                                      "Post 81 1024 0 0"}));
    } else {
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty log.
        EXPECT_TRUE(fake.log.empty()) << fake.log.front();
    }
}

// The last case has 513 in its low 32 bits with a higher bit set. Cutting the value to 32 bits
// would turn it into a left press, so the whole lParam has to be compared.
INSTANTIATE_TEST_SUITE_P(Tray, Presses, ::testing::Values(
    PressCase{"LeftPress", 513, 1, false},
    PressCase{"LeftRelease", 514, 0, false},
    PressCase{"LeftDoubleClick", 515, 0, false},
    PressCase{"RightPress", 516, 0, true},
    PressCase{"RightRelease", 517, 0, false},
    PressCase{"RightDoubleClick", 518, 0, false},
    PressCase{"Move", 512, 0, false},
    PressCase{"MiddlePress", 519, 0, false},
    PressCase{"MiddleRelease", 520, 0, false},
    PressCase{"MouseMessageInTheHighBits", 513 + (LParam{1} << 32), 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayIkona, OtherMessagesAndThePostedOneGetTheDefaultHandling)
{
    TTrayIkona component;
    RecordingPopup popup(fake.log);
    component.SetPopupMenu(&popup);
    component.SetIconVisible(true);
    const WParam id = fake.shell.front().data.uID;
    // A real right press makes the manager post its message, which shows that the number delivered
    // below is the one it posts.
    Deliver(TrayNotifyMessage, id, WM_RBUTTONDOWN);
    ASSERT_EQ(fake.log.back(), "Post 81 1024 0 0");
    fake.log.clear();

    // The posted message arriving, and some message nobody asked for.
    EXPECT_EQ(Deliver(WM_USER, 0, 0), DefaultResult);
    // A message number with no meaning to the manager. The negative lParam checks that arguments
    // pass through with their sign.
    EXPECT_EQ(Deliver(0x0011, 3, -4), DefaultResult);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"DefaultHandling 81 1024 0 0", "DefaultHandling 81 17 3 -4"}));
}

TEST_F(TrayIkona, PressesWithoutHandlerMenuOrLiveComponentAreIgnored)
{
    int clicks = 0;
    WParam gone = 0;
    {
        TTrayIkona component;
        component.SetIconVisible(true);
        gone = fake.shell.front().data.uID;
        fake.log.clear();
        // With neither OnClick nor a menu set, the press still counts as handled. The empty log
        // shows that the window is not brought to the front and nothing is posted when there is no
        // menu.
        EXPECT_EQ(Deliver(TrayNotifyMessage, gone, WM_LBUTTONDOWN), 0);
        EXPECT_EQ(Deliver(TrayNotifyMessage, gone, WM_RBUTTONDOWN), 0);
        EXPECT_TRUE(fake.log.empty());
    }
    TTrayIkona other;
    other.OnClick = [&](toolkit::TObject*) { ++clicks; };
    RecordingPopup popup(fake.log);
    other.SetPopupMenu(&popup);
    fake.log.clear();
    // None of these may reach the live component: a number far from the one used, zero, which no
    // icon has, and a value equal to the old identifier only in its low 32 bits. If gone were 5,
    // the last would be 4294967301, which a conversion to 32 bits would turn back into 5.
    for (WParam unknown : {gone + 1000, WParam{0}, WParam{0x1'0000'0000} + gone}) {
        if (unknown == gone)
            continue;
        EXPECT_EQ(Deliver(TrayNotifyMessage, unknown, WM_LBUTTONDOWN), 0);
        EXPECT_EQ(Deliver(TrayNotifyMessage, unknown, WM_RBUTTONDOWN), 0);
    }
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(TrayIkona, IdentifiersAreUniqueAmongLiveComponents)
{
    // Held by pointer so that it can be destroyed while second is still alive.
    auto first = std::make_unique<TTrayIkona>();
    TTrayIkona second;
    int firstClicks = 0, secondClicks = 0;
    first->OnClick = [&](toolkit::TObject*) { ++firstClicks; };
    second.OnClick = [&](toolkit::TObject*) { ++secondClicks; };
    first->SetIconVisible(true);
    second.SetIconVisible(true);
    // The icons were shown in this order, so the first two shell calls are their adds.
    const WParam firstId = fake.shell[0].data.uID, secondId = fake.shell[1].data.uID;
    EXPECT_NE(firstId, secondId);
    Deliver(TrayNotifyMessage, secondId, WM_LBUTTONDOWN);
    EXPECT_EQ(firstClicks, 0);
    EXPECT_EQ(secondClicks, 1);

    first.reset();
    // With first destroyed, an identifier taken from the number of live components could repeat
    // the one second still holds. Reusing the freed number is allowed, so third is compared with
    // second only.
    TTrayIkona third;
    third.SetIconVisible(true);
    EXPECT_NE(fake.shell.back().data.uID, secondId);
    Deliver(TrayNotifyMessage, firstId, WM_LBUTTONDOWN);
    EXPECT_EQ(firstClicks, 0) << "a destroyed component's identifier reaches nobody";
}

TEST_F(TrayIkona, APopupMenuDestroyedFirstIsForgotten)
{
    TTrayIkona component;
    auto popup = std::make_unique<RecordingPopup>(fake.log);
    component.SetPopupMenu(popup.get());
    component.SetIconVisible(true);
    const WParam id = fake.shell.front().data.uID;
    // The component still refers to the menu here. It must learn of the destruction, otherwise
    // PopupMenu would return a dangling pointer and the right press below would use it.
    popup.reset();
    EXPECT_EQ(component.PopupMenu(), nullptr);
    fake.log.clear();
    EXPECT_EQ(Deliver(TrayNotifyMessage, id, WM_RBUTTONDOWN), 0);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(TrayIkona, AComponentDestroyedFirstLeavesItsPopupMenuUsable)
{
    // Declared first so that it outlives both components.
    RecordingPopup popup(fake.log);
    {
        TTrayIkona component;
        component.SetPopupMenu(&popup);
    }
    TTrayIkona other;
    other.SetPopupMenu(&popup); // would touch the first component if it were still on the menu's list
    EXPECT_EQ(other.PopupMenu(), &popup);
}

// Trays that draw the menu themselves get it with every add of the icon and
// whenever it changes while the icon is shown; nothing else.
TEST_F(TrayIkona, TheShownIconCarriesThePopupMenuForTraysThatDrawIt)
{
    TTrayIkona component;
    // Different handles tell the two menus apart in the recorded lines, and the pointer lets the
    // first one be destroyed in the middle of the test.
    auto first = std::make_unique<RecordingPopup>(fake.log, 0x111);
    RecordingPopup second(fake.log, 0x222);
    component.SetPopupMenu(first.get());
    EXPECT_TRUE(fake.menus.empty()) << "not shown: nothing to give the menu to";
    component.SetIconVisible(true);
    // The middle part of each expected line: the hidden window, then the identifier from the first
    // add.
    const std::string icon = std::to_string(HiddenWindow) + " " + std::to_string(fake.shell.front().data.uID) + " ";
    component.SetPopupMenu(&second);
    component.SetPopupMenu(first.get());
    first.reset(); // destroyed while shown
    // Hiding makes the second shell call. The menu set next is not passed on while the icon is
    // hidden; it goes out with the third call, hence "after 3".
    component.SetIconVisible(false);
    component.SetPopupMenu(&second);
    component.SetIconVisible(true);
    EXPECT_EQ(fake.menus, (std::vector<std::string>{
                              "after 1: " + icon + std::to_string(0x111), // with the add
                              "after 1: " + icon + std::to_string(0x222),
                              "after 1: " + icon + std::to_string(0x111),
                              "after 1: " + icon + "0",                   // the menu went
                              "after 3: " + icon + std::to_string(0x222), // with the next add
                          }));
    // Add, delete and add are the only shell calls; changing the menu of a shown icon makes none.
    ASSERT_EQ(fake.shell.size(), 3u);
    EXPECT_EQ(fake.shell[1].action, NIM_DELETE);
    EXPECT_EQ(fake.shell[2].action, NIM_ADD);
}

TEST_F(TrayIkona, DestroyingAShownComponentDeletesItsIcon)
{
    {
        TTrayIkona hidden;
    }
    EXPECT_TRUE(fake.shell.empty()) << "a component never shown makes no call";
    auto shown = std::make_unique<TTrayIkona>();
    shown->SetIconVisible(true);
    shown.reset();
    ASSERT_EQ(fake.shell.size(), 2u);
    EXPECT_EQ(fake.shell[1].action, NIM_DELETE);
    // The delete carries all flags and the same identifier as the add, just like a delete caused
    // by hiding the icon.
    EXPECT_EQ(fake.shell[1].data.uFlags, 7u);
    EXPECT_EQ(fake.shell[1].data.uID, fake.shell[0].data.uID);
}

TEST_F(TrayIkona, HideTaskShowsOrHidesTheApplicationWindowOnChangeOnly)
{
    TTrayIkona component;
    fake.log.clear();
    // A new component already has this value as false, so the first write changes nothing and
    // leaves no line. The repeated true is dropped in the same way.
    component.SetHideTask(false);
    component.SetHideTask(true);
    component.SetHideTask(true);
    component.SetHideTask(false);
    // Window 5 is the recorder's application window. Command 0 hides it and 1 shows it again.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Show 5 0", "Show 5 1"}));
    EXPECT_TRUE(fake.shell.empty());
}

TEST_F(TrayIkona, IconOnScreenNeedsAShownIconThatTheTrayShows)
{
    TTrayIkona component;
    // The recorder would answer true here, so the false must come from the component's own
    // knowledge that its icon is not shown.
    EXPECT_FALSE(component.IconOnScreen());
    component.SetIconVisible(true);
    EXPECT_TRUE(component.IconOnScreen());
    fake.onScreen = false;
    EXPECT_FALSE(component.IconOnScreen());
}

// A menu whose loop hands the manager more right presses, as a host's
// requests arrive while the menu is open.
class NestingPopup : public toolkit::TPopupMenu {
public:
    // Runs inside Popup, in place of the loop a real menu would run until it closes.
    std::function<void()> whileOpen;
    // depth is the number of Popup calls running now, deepest the highest value it reached, and
    // opened the number of calls in total.
    int depth = 0, deepest = 0, opened = 0;

    NestingPopup() : TPopupMenu(nullptr) {}
    void Popup(int, int) override
    {
        ++opened;
        deepest = std::max(deepest, ++depth);
        if (whileOpen)
            whileOpen();
        --depth;
    }
};

TEST_F(TrayIkona, ARightPressWhileTheMenuIsOpenOpensNoSecondOne)
{
    TTrayIkona component, other;
    NestingPopup popup;
    component.SetPopupMenu(&popup);
    // Both icons share one menu, because a press on the second icon must also be refused while the
    // menu opened from the first is showing.
    other.SetPopupMenu(&popup);
    component.SetIconVisible(true);
    other.SetIconVisible(true);
    const WParam id = fake.shell[0].data.uID, otherId = fake.shell[1].data.uID;
    popup.whileOpen = [&] {
        // Without this return, a manager that opened nested menus would recurse until the stack
        // ran out instead of failing the checks below.
        if (popup.depth > 1)
            return; // a nested one, already a fault
        // Sends 2000 presses in all, each of which must be answered at once with 0.
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(Deliver(TrayNotifyMessage, id, WM_RBUTTONDOWN), 0);
            EXPECT_EQ(Deliver(TrayNotifyMessage, otherId, WM_RBUTTONDOWN), 0);
        }
    };
    fake.log.clear();
    Deliver(TrayNotifyMessage, id, WM_RBUTTONDOWN);
    EXPECT_EQ(popup.opened, 1);
    EXPECT_EQ(popup.deepest, 1);
    // The refused presses post nothing either; the one message belongs to the menu that really
    // opened.
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "Post 81 1024 0 0"), 1);

    // Closed, the menu opens again; also when its loop ended by an error
    // (which the hidden window's guard reports).
    popup.whileOpen = [] { throw std::runtime_error("the menu failed"); };
    // The error must not come out of the handler, as the test does not catch it.
    Deliver(TrayNotifyMessage, id, WM_RBUTTONDOWN);
    popup.whileOpen = nullptr;
    // Pressing the other icon shows that the manager no longer regards a menu as open after the
    // error. One normal opening, one that failed and this one make three.
    Deliver(TrayNotifyMessage, otherId, WM_RBUTTONDOWN);
    EXPECT_EQ(popup.opened, 3);
}

// toOtherWindow sends the report for a different window, onScreen is the state reported, shown
// tells whether the component still shows its icon, and handled whether OnTrayLost is expected.
struct TrayReport {
    const char* name;
    bool toOtherWindow;
    bool onScreen;
    bool shown;
    bool handled;
};

void PrintTo(const TrayReport& c, std::ostream* out)
{
    *out << c.name;
}

class TrayReports : public TrayIkona, public ::testing::WithParamInterface<TrayReport> {};

// The notification area tells of trays going and coming; only a shown icon
// whose tray went away raises OnTrayLost.
TEST_P(TrayReports, RaiseOnTrayLostOnlyForAShownIconThatLeftTheScreen)
{
    const TrayReport& c = GetParam();
    // The bystander also has a shown icon, so a report passed on to every component instead of the
    // one named would be noticed.
    TTrayIkona component, bystander;
    int lost = 0, bystanderLost = 0;
    toolkit::TObject* sender = nullptr;
    component.OnTrayLost = [&](toolkit::TObject* s) { ++lost; sender = s; };
    bystander.OnTrayLost = [&](toolkit::TObject*) { ++bystanderLost; };
    component.SetIconVisible(true);
    bystander.SetIconVisible(true);
    // component was shown first, so the first shell call holds its identifier, not the
    // bystander's.
    const std::uint32_t id = fake.shell.front().data.uID;
    if (!c.shown)
        component.SetIconVisible(false);
    ASSERT_TRUE(fake.trayChanges) << "the module listens for trays going and coming";
    // The other window is reported with the same identifier, so the manager has to compare the
    // window as well as the number.
    fake.trayChanges(c.toOtherWindow ? HiddenWindow + 1 : HiddenWindow, id, c.onScreen);
    EXPECT_EQ(lost, c.handled ? 1 : 0);
    if (c.handled) {
        // The component itself is the sender here, unlike OnClick, which gets the manager.
        EXPECT_EQ(sender, &component);
    }
    EXPECT_EQ(bystanderLost, 0);
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayReports, ::testing::Values(
    TrayReport{"TrayGone", false, false, true, true},
    TrayReport{"TrayBack", false, true, true, false},
    TrayReport{"IconHiddenMeanwhile", false, false, false, false},
    TrayReport{"AnotherWindowsIcon", true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayIkona, ShutDownStopsTheReportsAndAGoneIdentifierReachesNobody)
{
    std::uint32_t id = 0;
    int lost = 0;
    {
        TTrayIkona component;
        component.OnTrayLost = [&](toolkit::TObject*) { ++lost; };
        component.SetIconVisible(true);
        id = fake.shell.front().data.uID;
    }
    // The module still listens, but the component with this identifier is gone, so the report must
    // find nobody.
    fake.trayChanges(HiddenWindow, id, false);
    EXPECT_EQ(lost, 0);
    TrayIkonkaShutdown();
    EXPECT_FALSE(fake.trayChanges) << "no report may reach a freed manager";
    // Leaves the module running, as TearDown expects.
    TrayIkonkaStartup(fake, fake);
}

} // namespace
