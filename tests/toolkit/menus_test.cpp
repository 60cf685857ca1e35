// Menus: every item of a menu level has an access key of its own, chosen
// again when a caption changes; Alt and a key open a submenu, a key then
// chooses; one click on a menu-bar item without a submenu acts; shortcuts
// act; a popup menu opens at a point and returns once the chosen item's
// handler has run.
#include "Fixture.h"

namespace contract {
namespace {

using Menus = OnScreen;

TEST_F(Menus, EachLevelHasAccessKeysOfItsOwnChosenAgainWhenACaptionChanges)
{
    struct Case {
        toolkit::TMenuItem* item;
        const char* caption;
        const char* shown;
    };
    const Case laidOut[] = {
        {main->Player, "Player", "_Player"}, {main->Updates, "Updates", "_Updates"},
        {main->Hide, "Hide", "_Hide"},       {main->Help, "Help", "H_elp"}, // H is taken by Hide
        {main->PopupShow, "Show", "_Show"},  {main->PopupExit, "Exit", "_Exit"},
    };
    for (const Case& c : laidOut) {
        EXPECT_EQ(c.item->Caption(), c.caption) << c.item->Name();
        EXPECT_EQ(ShownText(*c.item), c.shown) << c.item->Name();
    }
    EXPECT_EQ(main->Hide->ShortCut(), "Ctrl+F1");
    EXPECT_EQ(main->Updates->ShortCut(), "Ctrl+F6");
    EXPECT_EQ(main->Help->ShortCut(), "");

    main->Hide->SetCaption("Skrýt");
    main->SetCaption("Updates", "Aktualizace");
    const Case relabelled[] = {
        {main->Hide, "Skrýt", "_Skrýt"},
        {main->Help, "Help", "_Help"}, // the level's keys chosen again
        {main->Updates, "Aktualizace", "_Aktualizace"},
        {main->Player, "Player", "_Player"},
    };
    for (const Case& c : relabelled) {
        EXPECT_EQ(c.item->Caption(), c.caption) << c.item->Name();
        EXPECT_EQ(main->Caption(c.item->Name()), c.caption) << c.item->Name();
        EXPECT_EQ(ShownText(*c.item), c.shown) << c.item->Name();
    }
}

// A menu runs a loop of its own (on Win32 it holds the one that opened it):
// what happens while it is open is done by steps run from inside it.
TEST_F(Menus, AltAndAnAccessKeyOpenTheSubmenuAndAKeyChoosesItsItem)
{
    main->Player->OnClick = Note("player");
    main->Help->OnClick = Note("help");
    main->Hide->OnClick = Note("hide");
    Script script;
    script.Step("the submenu open", [this] { return SubmenuOpen(*main->Player); },
                [this] {
                    EXPECT_EQ(log, "player ") << "an item with a submenu is chosen when its submenu opens";
                    PressKeys("e");
                })
        .Step("Help chosen", [this] { return log == "player help "; })
        .Step("the submenu closed", [this] { return !SubmenuOpen(*main->Player); });
    script.Start();
    PressKeys("alt+p");
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending() << "; " << log;
}

TEST_F(Menus, OneClickOnAMenuBarItemWithoutASubmenuActs)
{
    main->Updates->OnClick = Note("updates");
    Click(*main->Updates);
    ASSERT_TRUE(RunUntil([this] { return log == "updates "; })) << log;
    Settle();
    EXPECT_EQ(log, "updates ") << "once";
    EXPECT_TRUE(Active(*main));
}

TEST_F(Menus, ShortcutsChooseTheirItemsInTheMenuBarAndInItsSubmenus)
{
    main->Updates->OnClick = Note("updates");
    main->Hide->OnClick = Note("hide");
    PressKeys("ctrl+F6");
    ASSERT_TRUE(RunUntil([this] { return log == "updates "; })) << log;
    PressKeys("ctrl+F1");
    ASSERT_TRUE(RunUntil([this] { return log == "updates hide "; })) << log;
}

TEST_F(Menus, APopupOpensAtItsPointAndReturnsOnceTheChosenHandlerRan)
{
    main->PopupShow->OnClick = Note("show");
    main->PopupExit->OnClick = Note("exit");
    const ScreenPoint corner = ScreenCorner(*main);
    const ScreenPoint point{corner.x + 40, corner.y + 30};
    struct Case {
        const char* how;
        std::function<void()> choose;
        const char* chosen;
    } cases[] = {
        {"the keyboard", [] { PressKeys("Down Return"); }, "show "},
        {"a click", [this] { Click(*main->PopupExit); }, "exit "},
        {"Escape", [] { PressKeys("Escape"); }, ""},
    };
    for (const Case& c : cases) {
        log.clear();
        Settle(); // the last menu's closing handled
        std::optional<ScreenPoint> shownAt;
        Script script;
        script.Step("the menu open", [&] { return MenuOpen(*main->Popup) && (shownAt = OpenMenuCorner()).has_value(); },
                    c.choose)
            .Step("the menu closed", [this] { return !MenuOpen(*main->Popup); });
        script.Start();
        main->Popup->Popup(point.x, point.y);
        EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << c.how << ": " << script.Pending();
        EXPECT_EQ(log, c.chosen) << c.how << ": the handler had not run when Popup returned";
        ASSERT_TRUE(shownAt.has_value()) << c.how;
        EXPECT_EQ(shownAt->x, point.x) << c.how;
        EXPECT_EQ(shownAt->y, point.y) << c.how;
        EXPECT_FALSE(MenuOpen(*main->Popup)) << c.how;
    }
}

TEST_F(Menus, TheApplicationsEndClosesAnOpenPopup)
{
    Script script;
    script.Step("the menu open", [this] { return MenuOpen(*main->Popup); },
                [] { toolkit::Application->Terminate(); })
        .Step("the menu closed", [this] { return !MenuOpen(*main->Popup); });
    script.Start();
    const ScreenPoint corner = ScreenCorner(*main);
    main->Popup->Popup(corner.x + 10, corner.y + 10);
    EXPECT_FALSE(MenuOpen(*main->Popup));
}

} // namespace
} // namespace contract
