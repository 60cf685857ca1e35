// Window frames: a dialog offers its close box only (no minimising, which
// would take the program under it along, no maximising, no resizing); the
// main window may also be minimised.
#include "Fixture.h"

namespace contract {
namespace {

using Frames = OnScreen;

TEST_F(Frames, ADialogHasItsCloseBoxOnlyTheMainWindowAlsoMinimises)
{
    struct Case {
        const char* window;
        toolkit::TForm* form;
        TitleBar expected;
    } cases[] = {
        {"the dialog", dialog, {.close = true, .minimize = false, .maximize = false, .resizable = false}},
        {"the main window", main, {.close = true, .minimize = true, .maximize = false, .resizable = false}},
    };
    for (int shown = 0; shown < 2; ++shown) {
        for (const Case& c : cases) {
            const TitleBar bar = TitleBarOf(*c.form);
            const std::string when = shown ? " once shown" : " before it is shown";
            EXPECT_EQ(bar.close, c.expected.close) << c.window << when;
            EXPECT_EQ(bar.minimize, c.expected.minimize) << c.window << when;
            EXPECT_EQ(bar.maximize, c.expected.maximize) << c.window << when;
            EXPECT_EQ(bar.resizable, c.expected.resizable) << c.window << when;
        }
        dialog->Show();
        ASSERT_TRUE(RunUntil([this] { return Active(*dialog); }));
    }
}

} // namespace
} // namespace contract
