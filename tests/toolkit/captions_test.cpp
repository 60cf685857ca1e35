// What code sets on a form and its controls (captions, texts, visibility,
// selection, pictures, handlers, the position) shows once the window is
// made, whether it is made at creation or at its first use, in the order it
// was set; and what is set later shows at once.
#include "Fixture.h"

#include "toolkit/Exception.h"

#include <ostream>
#include <stdexcept>

namespace toolkit {
// For the tests' names.
void PrintTo(TLayoutBuild when, std::ostream* out)
{
    *out << (when == TLayoutBuild::AtCreation ? "AtCreation" : "OnFirstUse");
}
} // namespace toolkit

namespace contract {
namespace {

using toolkit::TLayoutBuild;

// Sets while it is created what the program's dialogs set while they are
// created, twice on one text to show that the order holds.
class TSetUpDialog : public TDialog {
public:
    explicit TSetUpDialog(TLayoutBuild when) : TDialog(when)
    {
        SetStoredPosition(120, 80);
        Note->SetCaption("first");
        Note->SetCaption("second");
        BoxA->SetCaption("group a");
        SetCaption("BoxB", "group b by the form");
        buttons.at("a1")->SetCaption("one");
        SetCaption("a2", "two by the form");
        buttons.at("a3")->SetVisible(false);
        buttons.at("b2")->OnClick = [this](toolkit::TObject*) { clicks += "b2 "; };
        SetCaption("caption");
        SetCaption("Dialog", "caption by name");
    }
    std::string clicks;
};

class TSetUpMain : public TMain {
public:
    explicit TSetUpMain(TLayoutBuild when) : TMain(when)
    {
        Plain->SetCaption("plain by the label");
        SetCaption("Link", "link by the form");
        Picture->LoadJpegPicture("flag-cz.jpg");
        Hide->SetCaption("Skrýt");
        Updates->OnClick = [this](toolkit::TObject*) { clicks += "updates "; };
    }
    std::string clicks;
};

class SetBeforeTheWindowIsMade : public ::testing::TestWithParam<TLayoutBuild> {
protected:
    void SetUp() override { StartToolkit(); }
};

// A layout that lacks a control the form asks for.
class TFaulty : public TDialog {
public:
    explicit TFaulty(TLayoutBuild when) : TDialog(when), missing(Control<toolkit::TLabel>("missing"))
    {
        missing->SetCaption("kept for the window");
    }
    toolkit::TLabel* missing;
};

TEST_P(SetBeforeTheWindowIsMade, TheWindowIsMadeAtItsFirstUseOnlyAndGoesWithItsForm)
{
    const bool atCreation = GetParam() == TLayoutBuild::AtCreation;
    const int before = WindowsMade();
    {
        TSetUpDialog dialog(GetParam());
        EXPECT_EQ(dialog.Built(), atCreation);
        EXPECT_EQ(WindowsMade(), before + (atCreation ? 1 : 0));
        // What was set is known without the window.
        EXPECT_EQ(dialog.Caption(), "caption by name");
        EXPECT_EQ(dialog.Note->Caption(), "second");
        EXPECT_EQ(dialog.Caption("a2"), "two by the form");
        EXPECT_FALSE(dialog.buttons.at("a1")->Checked());
        EXPECT_FALSE(dialog.buttons.at("a3")->Visible());
        EXPECT_FALSE(dialog.Visible());
        EXPECT_EQ(dialog.Built(), atCreation);
        // What only the layout knows makes it.
        EXPECT_EQ(dialog.Caption("b1"), "b one");
        EXPECT_TRUE(dialog.Built());
        EXPECT_EQ(WindowsMade(), before + 1);
        EXPECT_EQ(ShownText(*dialog.Note), "second");
    }
    EXPECT_EQ(WindowsMade(), before) << "the window goes with its form";
    {
        TSetUpDialog unused(GetParam());
    }
    EXPECT_EQ(WindowsMade(), before);
}

TEST_P(SetBeforeTheWindowIsMade, ALayoutFaultShowsWhenTheWindowIsMade)
{
    if (GetParam() == TLayoutBuild::AtCreation) {
        EXPECT_THROW(TFaulty form(GetParam()), std::logic_error);
        return;
    }
    TFaulty form(GetParam());
    EXPECT_THROW(form.Show(), std::logic_error);
}

TEST_P(SetBeforeTheWindowIsMade, DialogShowsItOnceMade)
{
    TSetUpDialog dialog(GetParam());
    dialog.Show();
    ASSERT_TRUE(RunUntil([&] { return ShownVisible(dialog) && Active(dialog); }));
    EXPECT_EQ(ShownCaption(dialog), "caption by name");
    EXPECT_EQ(dialog.Caption(), "caption by name");
    struct Case {
        const char* control;
        const char* text;
    } texts[] = {
        {"Note", "second"}, {"BoxA", "group a"}, {"BoxB", "group b by the form"},
        {"a1", "one"},      {"a2", "two by the form"}, {"b1", "b one"}, // as laid out
    };
    for (const Case& c : texts)
        EXPECT_EQ(dialog.Caption(c.control), c.text) << c.control;
    EXPECT_EQ(ShownText(*dialog.Note), "second");
    EXPECT_EQ(ShownText(*dialog.BoxA), "group a");
    EXPECT_EQ(ShownText(*dialog.BoxB), "group b by the form");
    EXPECT_EQ(ShownText(*dialog.buttons.at("a1")), "one");
    EXPECT_EQ(dialog.buttons.at("a2")->Caption(), "two by the form");
    EXPECT_FALSE(ShownVisible(*dialog.buttons.at("a3")));
    EXPECT_FALSE(dialog.buttons.at("a3")->Visible());
    EXPECT_TRUE(ShownVisible(*dialog.buttons.at("a2")));
    const ScreenPoint corner = ScreenCorner(dialog);
    EXPECT_GE(corner.x, 120);
    EXPECT_LT(corner.x, 160);
    EXPECT_GE(corner.y, 80);
    EXPECT_LT(corner.y, 140);

    // The handlers set before answer the user, and the buttons start clear.
    EXPECT_FALSE(dialog.buttons.at("a2")->Checked());
    Click(*dialog.buttons.at("b2"));
    ASSERT_TRUE(RunUntil([&] { return dialog.clicks == "b2 "; })) << dialog.clicks;

    // Set once made: shown at once.
    dialog.Note->SetCaption("after");
    dialog.SetCaption("BoxA", "box after");
    dialog.buttons.at("a3")->SetVisible(true);
    dialog.SetCaption("caption after");
    EXPECT_EQ(ShownText(*dialog.Note), "after");
    EXPECT_EQ(ShownText(*dialog.BoxA), "box after");
    EXPECT_TRUE(ShownVisible(*dialog.buttons.at("a3")));
    EXPECT_EQ(ShownCaption(dialog), "caption after");
}

TEST_P(SetBeforeTheWindowIsMade, MainWindowShowsItOnceMade)
{
    TSetUpMain main(GetParam());
    main.Show();
    ASSERT_TRUE(RunUntil([&] { return ShownVisible(main) && Active(main); }));
    EXPECT_EQ(ShownCaption(main), "Main as laid out");
    EXPECT_EQ(ShownText(*main.Plain), "plain by the label");
    EXPECT_EQ(main.Link->Caption(), "link by the form");
    EXPECT_EQ(ShownText(*main.Link), "link by the form");
    EXPECT_EQ(ShownText(*main.Hide), "_Skrýt");
    EXPECT_EQ(ShownText(*main.Help), "_Help") << "the level's keys chosen for the new caption";
    const PictureSize flag = ShownPicture(*main.Picture);
    EXPECT_EQ(flag.width, 19);
    EXPECT_EQ(flag.height, 14);
    const PictureSize icon = ShownPicture(*main.Icon);
    EXPECT_EQ(icon.width, 48) << "the layout's icon";
    EXPECT_EQ(icon.height, 48);
    PressKeys("ctrl+F6");
    ASSERT_TRUE(RunUntil([&] { return main.clicks == "updates "; })) << main.clicks;
}

TEST_P(SetBeforeTheWindowIsMade, APictureThatIsNoJpegIsAnErrorAndTheOldPictureStays)
{
    TSetUpMain main(GetParam());
    EXPECT_THROW(main.Picture->LoadJpegPicture("icon.png"), toolkit::Exception);
    main.Show();
    ASSERT_TRUE(RunUntil([&] { return ShownVisible(main); }));
    EXPECT_THROW(main.Picture->LoadJpegPicture("icon.png"), toolkit::Exception);
    EXPECT_EQ(ShownPicture(*main.Picture).width, 19);
}

// Decoded ahead or not, a load shows its picture or throws its error; what
// was decoded ahead for one load is not taken by the next.
TEST_P(SetBeforeTheWindowIsMade, APictureDecodedAheadActsAsOneDecodedAtTheLoad)
{
    toolkit::TImage::DecodeJpegAhead("icon.png");
    toolkit::TImage::DecodeJpegAhead("flag-cz.jpg");
    toolkit::TImage::DecodeJpegAhead("flag-cz.jpg");
    TSetUpMain main(GetParam());
    EXPECT_THROW(main.Picture->LoadJpegPicture("icon.png"), toolkit::Exception);
    EXPECT_THROW(main.Picture->LoadJpegPicture("icon.png"), toolkit::Exception);
    main.Show();
    ASSERT_TRUE(RunUntil([&] { return ShownVisible(main); }));
    EXPECT_EQ(ShownPicture(*main.Picture).width, 19);
    main.Picture->LoadJpegPicture("flag-cz.jpg");
    EXPECT_EQ(ShownPicture(*main.Picture).width, 19);
}

INSTANTIATE_TEST_SUITE_P(Windows, SetBeforeTheWindowIsMade,
                         ::testing::Values(TLayoutBuild::AtCreation, TLayoutBuild::OnFirstUse),
                         [](const ::testing::TestParamInfo<TLayoutBuild>& info) {
                             return info.param == TLayoutBuild::AtCreation ? "MadeAtCreation" : "MadeAtFirstUse";
                         });

} // namespace
} // namespace contract
