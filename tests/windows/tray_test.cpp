// The notification area and hidden message windows on Win32: the record as
// Windows checks it, the shell's answers, and messages reaching handlers.
#include "TrayIkonka.h"
#include "Waiting.h"

#include "platform/Callbacks.h"
#include "platform/NotificationArea.h"
#include "platform/WindowManager.h"
#include "platform/win32/Handles.h"
#include "platform/win32/NotifyIconRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::win32::ShellRecord;

platform::NotifyIconData Record(const char* tip)
{
    platform::NotifyIconData data;
    data.cbSize = 88;
    data.hWnd = 0x1234;
    data.uID = 7;
    data.uFlags = platform::NotifyMessageField | platform::NotifyIconField | platform::NotifyTipField;
    data.uCallbackMessage = 0xC123;
    data.hIcon = platform::win32::FromHicon(reinterpret_cast<HICON>(0x5678));
    std::strncpy(data.szTip, tip, sizeof data.szTip - 1);
    return data;
}

TEST(ShellRecord, HasTheSizeOfTheStructureWindowsKnowsAndTheFieldsGiven)
{
    const NOTIFYICONDATAW record = ShellRecord(Record("Kalmeo Player"));
    // Windows refuses a record whose cbSize it does not know; the 88 bytes of
    // the 8-bit first form are not one of the wide sizes.
    EXPECT_EQ(record.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_GE(record.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V3_SIZE));
    EXPECT_EQ(record.hWnd, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(record.uID, 7u);
    EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(record.uCallbackMessage, 0xC123u);
    EXPECT_EQ(record.hIcon, reinterpret_cast<HICON>(0x5678));
    EXPECT_STREQ(record.szTip, L"Kalmeo Player");
    // Nothing of the later forms is asked for.
    EXPECT_EQ(record.dwState, 0u);
    EXPECT_EQ(record.dwStateMask, 0u);
    EXPECT_EQ(record.szInfo[0], L'\0');
}

TEST(ShellRecord, TakesOnlyTheFlagsOfTheFirstFormAndTipsInUtf16)
{
    platform::NotifyIconData data = Record("P\xC5\x99\x65hr\xC3\xA1va\xC4\x8D \xF0\x9F\x8E\xB5");
    data.uFlags = platform::NotifyTipField | 0x10 | 0x80;
    const NOTIFYICONDATAW record = ShellRecord(data);
    EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_TIP));
    EXPECT_STREQ(record.szTip, L"P\u0159ehr\u00e1va\u010d \U0001F3B5");

    // 63 characters outside the basic plane: two units each, still whole.
    std::string tip;
    for (int i = 0; i < 63; ++i)
        tip += "\xF0\x9F\x8E\xB5";
    std::strcpy(data.szTip, tip.c_str());
    const NOTIFYICONDATAW full = ShellRecord(data);
    EXPECT_EQ(std::wcslen(full.szTip), 126u);
}

// A hidden window whose handler notes what reaches it.
struct Noted {
    platform::WindowMessage message;
    platform::WParam wParam;
    platform::LParam lParam;
};

void PumpMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

TEST(Win32MessageWindows, RegisteredNumbersAreSharedAndInTheRegisteredRange)
{
    platform::WindowManager& windows = platform::SystemWindowManager();
    const platform::WindowMessage first = windows.RegisterMessage("RUR.TrayNotifyIconMsg");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(windows.RegisterMessage("RUR.TrayNotifyIconMsg"), first);
    EXPECT_EQ(::RegisterWindowMessageW(L"RUR.TrayNotifyIconMsg"), first);
    EXPECT_NE(windows.RegisterMessage("another name"), first);
}

TEST(Win32MessageWindows, PostedAndSentMessagesReachTheHandlerWhichGivesTheResult)
{
    platform::WindowManager& windows = platform::SystemWindowManager();
    const platform::WindowMessage ours = windows.RegisterMessage("RUR.TrayNotifyIconMsg");
    std::vector<Noted> noted;
    const platform::WindowHandle window = windows.AllocateWindow([&](auto message, auto wParam, auto lParam) {
        if (message == ours || message == platform::FirstUserMessage)
            noted.push_back({message, wParam, lParam});
        return message == ours ? platform::MessageResult{0} : platform::MessageResult{42};
    });
    ASSERT_NE(window, 0u);
    const HWND hwnd = platform::win32::ToHwnd(window);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_FALSE(::IsWindowVisible(hwnd));

    windows.Post(window, ours, 7, platform::LeftButtonDown);
    EXPECT_TRUE(noted.empty()); // only from the message loop
    PumpMessages();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].wParam, 7u);
    EXPECT_EQ(noted[0].lParam, platform::LeftButtonDown);

    EXPECT_EQ(windows.Send(window, platform::FirstUserMessage, 0, 0), 42);
    EXPECT_EQ(noted.size(), 2u);

    windows.DeallocateWindow(window);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(Win32MessageWindows, AHandlerMayDestroyItsOwnWindowAndNoExceptionLeavesIt)
{
    platform::WindowManager& windows = platform::SystemWindowManager();
    platform::WindowHandle window = 0;
    bool ranAfterDestroying = false;
    window = windows.AllocateWindow([&](auto message, auto, auto) -> platform::MessageResult {
        if (message == platform::FirstUserMessage) {
            windows.DeallocateWindow(window);
            ranAfterDestroying = true;
            return 1;
        }
        if (message == platform::FirstUserMessage + 1)
            throw std::runtime_error("a handler's fault");
        return 0;
    });
    ASSERT_NE(window, 0u);
    // The fault goes to the program's error handler, not to a name of ours.
    static int reported = 0;
    reported = 0;
    platform::SetCallbackErrorReporter([](std::exception_ptr) noexcept { ++reported; });
    EXPECT_EQ(windows.Send(window, platform::FirstUserMessage + 1, 0, 0), 0);
    platform::SetCallbackErrorReporter(nullptr);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(windows.Send(window, platform::FirstUserMessage, 0, 0), 1);
    EXPECT_TRUE(ranAfterDestroying);
    EXPECT_FALSE(::IsWindow(platform::win32::ToHwnd(window)));
}

TEST(Win32MessageWindows, DefaultHandlingIsTheSystemsAndTheLogoIsShared)
{
    platform::WindowManager& windows = platform::SystemWindowManager();
    platform::WindowHandle window = 0;
    window = windows.AllocateWindow([&](auto message, auto wParam, auto lParam) {
        return windows.DefaultHandling(window, message, wParam, lParam);
    });
    ASSERT_NE(window, 0u);
    // WM_GETTEXTLENGTH of the empty title, answered by DefWindowProc.
    EXPECT_EQ(windows.Send(window, WM_GETTEXTLENGTH, 0, 0), 0);
    windows.DeallocateWindow(window);

    const platform::IconHandle logo = windows.LoadSystemIcon(platform::WindowsLogoIcon);
    EXPECT_NE(logo, platform::IconHandle{});
    EXPECT_EQ(platform::win32::ToHicon(logo), ::LoadIconW(nullptr, IDI_WINLOGO));
}

TEST(Win32NotificationArea, TheShellTakesAddModifyDeleteOnceEach)
{
    platform::WindowManager& windows = platform::SystemWindowManager();
    platform::NotificationArea& area = platform::SystemNotificationArea();
    platform::WindowHandle window = 0;
    window = windows.AllocateWindow([&](auto message, auto wParam, auto lParam) {
        return windows.DefaultHandling(window, message, wParam, lParam);
    });
    ASSERT_NE(window, 0u);
    platform::NotifyIconData data;
    data.cbSize = 88;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = platform::NotifyMessageField | platform::NotifyIconField | platform::NotifyTipField;
    data.uCallbackMessage = windows.RegisterMessage("RUR.TrayNotifyIconMsg");
    data.hIcon = windows.LoadSystemIcon(platform::WindowsLogoIcon);

    EXPECT_FALSE(area.IconOnScreen(window, 1));
    EXPECT_TRUE(area.NotifyIcon(platform::NotifyAdd, data));
    EXPECT_TRUE(area.IconOnScreen(window, 1));
    EXPECT_FALSE(area.NotifyIcon(platform::NotifyAdd, data));
    data.uFlags = platform::NotifyTipField;
    std::strcpy(data.szTip, "Kalmeo Player");
    EXPECT_TRUE(area.NotifyIcon(platform::NotifyModify, data));
    data.uFlags = platform::NotifyMessageField | platform::NotifyIconField | platform::NotifyTipField;
    EXPECT_TRUE(area.NotifyIcon(platform::NotifyDelete, data));
    EXPECT_FALSE(area.IconOnScreen(window, 1));
    EXPECT_FALSE(area.NotifyIcon(platform::NotifyDelete, data));
    windows.DeallocateWindow(window);
}

// The program's tray component on the system's window manager, with the
// shell's records noted on their way to the real notification area.
class NotingShell final : public platform::NotificationArea {
public:
    std::vector<platform::NotifyIconData> adds;
    std::vector<bool> reports; // of trays going (false) and coming (true)

    bool NotifyIcon(platform::NotifyAction action, const platform::NotifyIconData& data) override
    {
        if (action == platform::NotifyAdd)
            adds.push_back(data);
        return system.NotifyIcon(action, data);
    }
    bool IconOnScreen(platform::WindowHandle window, std::uint32_t id) override
    {
        return system.IconOnScreen(window, id);
    }
    void SetTrayChangeHandler(platform::TrayChangeHandler handler) override
    {
        if (!handler) {
            system.SetTrayChangeHandler(nullptr);
            return;
        }
        system.SetTrayChangeHandler([this, handler](platform::WindowHandle window, std::uint32_t id, bool onScreen) {
            reports.push_back(onScreen);
            handler(window, id, onScreen);
        });
    }

private:
    platform::NotificationArea& system = platform::SystemNotificationArea();
};

class NotedPopup : public toolkit::TPopupMenu {
public:
    NotedPopup() : TPopupMenu(nullptr) {}
    void Popup(int X, int Y) override
    {
        opened.push_back({X, Y});
        POINT now{};
        ::GetCursorPos(&now);
        pointer.push_back({static_cast<int>(now.x), static_cast<int>(now.y)});
    }
    std::vector<platform::Point> opened;
    std::vector<platform::Point> pointer; // where the system said it was then

};

// Runs the message loop until `done` or ten seconds have passed.
bool PumpUntil(const std::function<bool()>& done)
{
    return testing_support::PollUntil(done, std::chrono::seconds(10), std::chrono::milliseconds(10), PumpMessages);
}

// Whether the shell knows the icon now: it takes a change of nothing only
// for an icon it has.
bool ShellKnows(const platform::NotifyIconData& icon)
{
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = platform::win32::ToHwnd(icon.hWnd);
    probe.uID = icon.uID;
    return ::Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

// The shell forgets the icon behind the program's back, as a new one knows
// nothing of it.
void ForgetInTheShell(const platform::NotifyIconData& icon)
{
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = platform::win32::ToHwnd(icon.hWnd);
    gone.uID = icon.uID;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_FALSE(ShellKnows(icon));
}

class TrayComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        TrayIkonkaStartup(shell, platform::SystemWindowManager());
        component = std::make_unique<TTrayIkona>();
        component->OnClick = [this](toolkit::TObject*) { ++clicks; };
        component->OnTrayLost = [this](toolkit::TObject*) { ++lost; };
        component->SetPopupMenu(&popup);
        component->SetIconVisible(true);
        ASSERT_EQ(shell.adds.size(), 1u);
        icon = shell.adds.front();
        // Handed to the shell from the message loop, unasked.
        ASSERT_TRUE(PumpUntil([&] { return ShellKnows(icon); })) << "the shell took the icon";
    }
    void TearDown() override
    {
        component.reset();
        TrayIkonkaShutdown();
    }

    // What Explorer broadcasts when it has started again, as this process's
    // windows get it: the top-level ones (not message-only windows), each.
    // Sent to them alone, so that other tests' icons stay as they are.
    static void BroadcastTaskbarCreated()
    {
        ::EnumWindows(
            [](HWND window, LPARAM) -> BOOL {
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process == ::GetCurrentProcessId())
                    ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
                return TRUE;
            },
            0);
    }

    NotingShell shell;
    NotedPopup popup;
    std::unique_ptr<TTrayIkona> component;
    platform::NotifyIconData icon;
    int clicks = 0, lost = 0;
};

// The name is the one other programs know the message by: the shell, and
// anything that talks to the icon's window, call back with it.
TEST_F(TrayComponent, TheIconCallsBackWithTheMessageRegisteredAsRurTrayNotifyIconMsg)
{
    const UINT named = ::RegisterWindowMessageW(L"RUR.TrayNotifyIconMsg");
    EXPECT_EQ(icon.uCallbackMessage, named);
    EXPECT_EQ(icon.uFlags, static_cast<std::uint32_t>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    const HWND window = platform::win32::ToHwnd(icon.hWnd);
    ASSERT_TRUE(::IsWindow(window));

    // Under Wine the pointer may go back to where an earlier program's input
    // left it, even after it was set here: the menu belongs where the system
    // says the pointer is when the menu opens.
    ASSERT_TRUE(::SetCursorPos(300, 200));
    ::PostMessageW(window, named, icon.uID, WM_LBUTTONDOWN);
    ::PostMessageW(window, named, icon.uID, WM_LBUTTONUP);
    ::PostMessageW(window, named, icon.uID, WM_RBUTTONDOWN);
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1 && popup.opened.size() == 1; }))
        << "clicks " << clicks << ", menus " << popup.opened.size();
    PumpMessages();
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(popup.opened.size(), 1u);
    EXPECT_EQ(popup.opened[0].x, popup.pointer[0].x);
    EXPECT_EQ(popup.opened[0].y, popup.pointer[0].y);
}

// Explorer started again knows no icon until it is added again.
TEST_F(TrayComponent, TaskbarCreatedAddsTheIconAgain)
{
    ASSERT_NO_FATAL_FAILURE(ForgetInTheShell(icon));

    BroadcastTaskbarCreated();
    EXPECT_TRUE(PumpUntil([&] { return !shell.reports.empty(); })) << "TaskbarCreated went unheard";
    EXPECT_TRUE(ShellKnows(icon)) << "the icon did not come back";
    EXPECT_TRUE(component->IconOnScreen());
    EXPECT_EQ(shell.reports, std::vector<bool>{true});

    // A shell that kept the icon refuses it as new: it is there all the same.
    BroadcastTaskbarCreated();
    EXPECT_TRUE(PumpUntil([&] { return shell.reports.size() >= 2; }));
    EXPECT_TRUE(ShellKnows(icon));
    EXPECT_EQ(std::count(shell.reports.begin(), shell.reports.end(), false), 0);
    EXPECT_EQ(lost, 0);
}

// A notification area that refuses every icon, found by the shell's calls
// before the real one because it is the newest window of the tray's class.
// Every process's icons would reach it, so its test runs alone.
class RefusingShell {
public:
    RefusingShell()
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &RefusingShell::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Shell_TrayWnd";
        ::RegisterClassExW(&windowClass);
        window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~RefusingShell()
    {
        ::DestroyWindow(window_);
        ::UnregisterClassW(L"Shell_TrayWnd", ::GetModuleHandleW(nullptr));
    }
    bool InFront() const { return window_ != nullptr && ::FindWindowW(L"Shell_TrayWnd", nullptr) == window_; }
    static int Refused() { return refusals_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_COPYDATA)
            return ::DefWindowProcW(window, message, wParam, lParam);
        ++refusals_;
        return FALSE;
    }

    static inline int refusals_ = 0;
    HWND window_ = nullptr;
};

TEST_F(TrayComponent, ARefusingShellAfterTaskbarCreatedRaisesOnTrayLostAndTheNextShellTakesTheIcon)
{
    ASSERT_NO_FATAL_FAILURE(ForgetInTheShell(icon));
    {
        RefusingShell refusing;
        ASSERT_TRUE(refusing.InFront()) << "the shell's calls would not reach the stand-in";
        BroadcastTaskbarCreated();
        EXPECT_TRUE(PumpUntil([&] { return lost > 0; })) << "OnTrayLost was not raised";
        EXPECT_GE(RefusingShell::Refused(), 1) << "the icon was not offered again";
        EXPECT_FALSE(component->IconOnScreen());
    }
    EXPECT_FALSE(ShellKnows(icon));

    // The next shell that starts takes the icon.
    BroadcastTaskbarCreated();
    EXPECT_TRUE(PumpUntil([&] { return ShellKnows(icon); })) << "the icon refused once was not added again";
    EXPECT_TRUE(component->IconOnScreen());
    EXPECT_EQ(lost, 1);
}

} // namespace
