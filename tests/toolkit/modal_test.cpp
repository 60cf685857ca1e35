// Modal windows: ShowModal shows the dialog, which takes the focus, and
// returns when it is closed (by Escape, its close box, Close or Hide); the
// other windows take no input meanwhile; the application's end closes it.
#include "Fixture.h"

namespace contract {
namespace {

using Modal = OnScreen;

// Each case runs the same round on the one dialog, so a way of closing that left something behind
// would show in the next round's steps or log.
TEST_F(Modal, ShowModalReturnsWhenTheDialogClosesWhicheverWay)
{
    struct Case {
        const char* how;
        std::function<void(TDialog&)> close;
    } cases[] = {
        {"Escape", [](TDialog&) { PressKeys("Escape"); }},
        {"its close box", [](TDialog& dialog) { PressCloseBox(dialog); }},
        {"Close", [](TDialog& dialog) { dialog.Close(); }},
        {"Hide", [](TDialog& dialog) { dialog.Hide(); }},
    };
    dialog->OnShow = Note("show");
    for (const Case& c : cases) {
        log.clear();
        Script script;
        script.Step("the dialog active, its focus on its first button",
                    [this] { return ShownVisible(*dialog) && Active(*dialog) && HasFocus(*dialog->buttons.at("a1")); },
                    [&] { c.close(*dialog); })
              .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });
        // The script has to be started before ShowModal, which does not return until the dialog is
        // closed: the closing itself comes from a step that runs meanwhile.
        script.Start();
        dialog->ShowModal();
        // ShowModal may return before the script has seen its last condition hold, so the loop
        // runs on until it has.
        EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << c.how << ": " << script.Pending();
        EXPECT_FALSE(ShownVisible(*dialog)) << c.how;
        EXPECT_EQ(log, "show ") << c.how;
        EXPECT_TRUE(RunUntil([this] { return Active(*main); })) << c.how << ": the main window is not active again";
    }
}

TEST_F(Modal, OnShowRunsAtEveryShowBeforeTheWindowAppears)
{
    dialog->OnShow = [this](toolkit::TObject* Sender) {
        EXPECT_EQ(Sender, dialog);
        // The handler records the screen as it finds it, so "hidden " twice means that the window
        // was not yet visible at either show, the second one included.
        log += ShownVisible(*dialog) ? "shown " : "hidden ";
    };
    for (int show = 0; show < 2; ++show) {
        Script script;
        script.Step("the dialog active", [this] { return Active(*dialog); }, [] { PressKeys("Escape"); })
              .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });;
        script.Start();
        dialog->ShowModal();
    }
    EXPECT_EQ(log, "hidden hidden ");
}

TEST_F(Modal, ShiftEscapeClosesNothingAndEscapeLeavesTheMainWindowOpen)
{
    Script script;
    // Settle gives Shift+Escape time to take effect. Without that step, "still open" could hold
    // merely because the key had not been handled yet.
    script.Step("the dialog active", [this] { return Active(*dialog); }, [] { PressKeys("shift+Escape"); })
        .Step("Shift+Escape handled", [] { Settle(); return true; })
        .Step("the dialog still open", [this] { return ShownVisible(*dialog) && Active(*dialog); },
              [] { PressKeys("Escape"); })
        .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });;
    script.Start();
    dialog->ShowModal();
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();

    ASSERT_TRUE(RunUntil([this] { return Active(*main); }));
    // The key goes to the active window, hence the wait for the main window first.
    PressKeys("Escape");
    Settle();
    EXPECT_TRUE(ShownVisible(*main)) << "Escape closed the main window";
}

TEST_F(Modal, TheOtherWindowsTakeNoInputMeanwhile)
{
    main->Updates->OnClick = Note("updates");
    Script script;
    // The dialog is closed only after the click has had time to arrive, so an empty log means the
    // click was refused and not just late.
    script.Step("the dialog active", [this] { return Active(*dialog); }, [this] { Click(*main->Updates); })
        .Step("the click handled", [] { Settle(); return true; }, [this] { dialog->Close(); })
        .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });
    script.Start();
    dialog->ShowModal();
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    EXPECT_EQ(log, "");
    ASSERT_TRUE(RunUntil([this] { return Active(*main); }));
    // The same click now has to be noted. This shows that the handler is in place, without which
    // the empty log above would prove nothing.
    Click(*main->Updates);
    EXPECT_TRUE(RunUntil([this] { return log == "updates "; })) << "after the dialog: " << log;
}

TEST_F(Modal, TheApplicationsEndClosesAModalDialog)
{
    Script script;
    script.Step("the dialog active", [this] { return Active(*dialog); }, [] { toolkit::Application->Terminate(); })
        .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });
    script.Start();
    dialog->ShowModal();
    // Checked with no further turn of the loop: the dialog must already be gone when ShowModal
    // returns.
    EXPECT_FALSE(ShownVisible(*dialog));
    EXPECT_TRUE(toolkit::Application->Terminated());
}

} // namespace
} // namespace contract
