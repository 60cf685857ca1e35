#pragma once

#include "Driver.h"
#include "Forms.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace contract {

// The application with its main window (TMain) on screen and a dialog
// (TDialog), created as a program creates its windows; `log` collects what
// handlers note.
class OnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartToolkit();
        toolkit::Application->CreateForm(main);
        toolkit::Application->CreateForm(dialog);
        main->Show();
        ASSERT_TRUE(RunUntil([this] { return ShownVisible(*main) && Active(*main); })) << "the main window is not active";
    }

    void TearDown() override
    {
        // Ends the run and destroys the windows, last created first.
        toolkit::Application->Terminate();
        toolkit::Application->Run();
    }

    // A handler that notes `name` in the log.
    toolkit::TNotifyEvent Note(const std::string& name)
    {
        return [this, name](toolkit::TObject*) { log += name + " "; };
    }

    TMain* main = nullptr;
    TDialog* dialog = nullptr;
    std::string log;
};

// Answers the box that appears with `keys`, noting what it showed.
inline void AnswerBox(Script& script, std::optional<ShownBox>& shown, const char* keys)
{
    script.Step("a message box", [&shown] { return (shown = ShownMessageBox()).has_value(); },
                [keys] { PressKeys(keys); })
        .Step("the box answered", [] { return !ShownMessageBox().has_value(); });
    script.Start();
}

} // namespace contract
