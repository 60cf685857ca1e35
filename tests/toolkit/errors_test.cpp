// What a handler raises reaches the default error handler: a message box
// titled with the application title, with the error icon, the text with a
// full stop only after a character that sorts after "."; ShowMessage's box
// has no icon. Either box is answered by Enter or Escape, and the program
// goes on.
#include "Fixture.h"

#include "toolkit/Exception.h"

#include <optional>

namespace contract {
namespace {

using ErrorReports = OnScreen;

// Sends one kind of failure through four ways of acting: a link, a menu bar item, a shortcut and a
// radio button in a modal dialog. The first three run in one loop on the main window; the dialog
// needs a script of its own, since its steps must run while ShowModal holds the test.
TEST_F(ErrorReports, WhatAHandlerRaisesIsShownWithTheErrorIconWhereverTheUserActed)
{
    // Builds a handler that throws the given text. The handler keeps only the pointer, so the text
    // must outlive it; the string literals passed here do.
    auto raise = [](const char* text) {
        return [text](toolkit::TObject*) { throw toolkit::Exception(text); };
    };
    // Ends in "d", which sorts after ".", so the box shows "File access denied." with a stop
    // added. The next text ends in an apostrophe, which sorts before ".", and stays as it is.
    main->Link->OnClick = raise("File access denied");
    // Raised twice below: by a click on the item and by its shortcut, Ctrl+F6.
    main->Updates->OnClick = raise("Failed to get data for 'theme'");
    dialog->buttons.at("b1")->OnClick = raise("Disk full");
    struct Case {
        const char* where;
        std::function<void()> act;
        const char* text;
        const char* answer;
    } cases[] = {
        {"a link", [this] { Click(*main->Link); }, "File access denied.", "Return"},
        {"a menu bar item", [this] { Click(*main->Updates); }, "Failed to get data for 'theme'", "Escape"},
        {"a shortcut", [] { PressKeys("ctrl+F6"); }, "Failed to get data for 'theme'", "Return"},
    };
    for (const Case& c : cases) {
        std::optional<ShownBox> shown;
        Script script;
        // Prepared before the action, so that the answer is already waiting when the box opens.
        AnswerBox(script, shown, c.answer);
        // PressKeys names no target, so the main window must be active again after the previous
        // round's box before the next input is sent.
        ASSERT_TRUE(RunUntil([this] { return Active(*main); })) << c.where;
        c.act();
        EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << c.where << ": " << script.Pending();
        // Ends the test here if no box was seen, since the lines below read through the optional.
        ASSERT_TRUE(shown.has_value()) << c.where;
        EXPECT_EQ(shown->title, "Contract") << c.where;
        EXPECT_EQ(shown->text, c.text) << c.where;
        EXPECT_TRUE(shown->errorIcon) << c.where;
        EXPECT_TRUE(ShownVisible(*main)) << c.where;
    }

    // In a modal dialog, from a radio button's click.
    std::optional<ShownBox> shown;
    Script script;
    script.Step("the dialog active", [this] { return Active(*dialog); },
                [this] { Click(*dialog->buttons.at("b1")); });
    AnswerBox(script, shown, "Return");
    // Escape goes to the dialog only once it is active again after the box; closing it is what
    // lets ShowModal return.
    script.Step("the dialog active again", [this] { return Active(*dialog); }, [] { PressKeys("Escape"); })
        .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });;
    dialog->ShowModal();
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, "Disk full.");
    EXPECT_TRUE(shown->errorIcon);
    EXPECT_TRUE(dialog->buttons.at("b1")->Checked()) << "the click selected the button before its handler raised";
}

TEST_F(ErrorReports, ShowMessageShowsItsTextAsItIsWithoutAnIcon)
{
    std::optional<ShownBox> shown;
    Script script;
    AnswerBox(script, shown, "Return");
    // Ends in "e", so as a raised error it would gain a full stop; the text expected below has
    // none.
    toolkit::Application->ShowMessage("A newer version is out: see the page"); // returns when answered
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->title, "Contract");
    EXPECT_EQ(shown->text, "A newer version is out: see the page");
    EXPECT_FALSE(shown->errorIcon);
}

TEST_F(ErrorReports, AShowHandlersErrorIsShownAndTheDialogStillOpens)
{
    dialog->OnShow = [](toolkit::TObject*) { throw toolkit::Exception("Failed to get data for 'theme'"); };
    std::optional<ShownBox> shown;
    Script script;
    AnswerBox(script, shown, "Return");
    // Waits for the dialog itself to be visible and active, which shows that the throwing OnShow
    // did not stop it from opening.
    script.Step("the dialog open", [this] { return ShownVisible(*dialog) && Active(*dialog); },
                [] { PressKeys("Escape"); })
        .Step("the dialog closed", [this] { return !ShownVisible(*dialog); });;
    dialog->ShowModal();
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, "Failed to get data for 'theme'");
    EXPECT_TRUE(shown->errorIcon);
}

// A creation handler that raises: the error is shown, the window exists.
class TFailingMain : public TMain {
public:
    TFailingMain()
    {
        // Set in the constructor, so the handler is in place before CreateForm can call it.
        OnCreate = [](toolkit::TObject*) { throw toolkit::Exception("Failed to get data for 'lang'"); };
    }
};

// Works without the fixture, because the form has to be created inside the test with the answer
// already prepared. The title passed to StartToolkit is the one expected on the box.
TEST(CreationErrors, ACreationHandlersErrorIsShownAndTheWindowStillMade)
{
    StartToolkit("Creation");
    std::optional<ShownBox> shown;
    Script script;
    AnswerBox(script, shown, "Return");
    // Starts as null, so the check below proves that CreateForm delivered the form despite the
    // error.
    TFailingMain* form = nullptr;
    toolkit::Application->CreateForm(form);
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->title, "Creation");
    EXPECT_EQ(shown->text, "Failed to get data for 'lang'");
    EXPECT_TRUE(shown->errorIcon);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(toolkit::Application->MainForm(), form);
    // The end is asked for before Run, so Run has nothing to wait for and can return.
    toolkit::Application->Terminate();
    toolkit::Application->Run();
}

} // namespace
} // namespace contract
