// Hidden message windows: a posted message reaches the handler from the
// loop, a sent one at once with the handler's result; what the handler
// raises is reported by the default error handler and the result is 0.
// Registered message numbers are the same for the same name.
#include "Fixture.h"

#include "toolkit/Exception.h"
#include "toolkit/MessageWindow.h"

#include "platform/WindowManager.h"

#include <vector>

namespace contract {
namespace {

TEST(MessageWindows, MessagesReachTheHandlerWhatItRaisesIsReportedAndAnswersNought)
{
    StartToolkit("Messages");
    platform::WindowManager& windows = platform::SystemWindowManager();
    const platform::WindowMessage noted = platform::FirstUserMessage + 1;
    const platform::WindowMessage failing = platform::FirstUserMessage + 2;
    struct Noted {
        platform::WParam wParam;
        platform::LParam lParam;
    };
    std::vector<Noted> got;
    const platform::WindowHandle window = toolkit::AllocateHWnd(
        windows, [&](platform::WindowMessage message, platform::WParam wParam, platform::LParam lParam) {
            if (message == failing)
                throw toolkit::Exception("Disk full");
            if (message == noted)
                got.push_back({wParam, lParam});
            return platform::MessageResult{42};
        });
    ASSERT_NE(window, 0u);

    windows.Post(window, noted, 7, -9);
    EXPECT_TRUE(got.empty()) << "a posted message waits for the loop";
    ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got.front().wParam, 7u);
    EXPECT_EQ(got.front().lParam, -9);
    EXPECT_EQ(windows.Send(window, noted, 1, 2), 42);
    EXPECT_EQ(got.size(), 2u);

    std::optional<ShownBox> shown;
    Script script;
    AnswerBox(script, shown, "Return");
    EXPECT_EQ(windows.Send(window, failing, 0, 0), 0);
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->title, "Messages");
    EXPECT_EQ(shown->text, "Disk full.");
    EXPECT_TRUE(shown->errorIcon);

    const platform::WindowMessage registered = windows.RegisterMessage("Toolkit.Contract.Message");
    EXPECT_GE(registered, 0xC000u);
    EXPECT_LE(registered, 0xFFFFu);
    EXPECT_EQ(windows.RegisterMessage("Toolkit.Contract.Message"), registered);
    EXPECT_NE(windows.RegisterMessage("Toolkit.Contract.Other"), registered);

    toolkit::DeallocateHWnd(windows, window);
    windows.Post(window, noted, 0, 0); // dropped, as the window is gone
    toolkit::Application->ProcessMessages();
    EXPECT_EQ(got.size(), 2u);
}

} // namespace
} // namespace contract
