// The notification area and hidden message windows on Win32: the record as
// Windows checks it, the shell's answers, and messages reaching handlers.
#include "platform/Callbacks.h"
#include "platform/NotificationArea.h"
#include "platform/WindowManager.h"
#include "platform/win32/Handles.h"
#include "platform/win32/NotifyIconRecord.h"

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace
