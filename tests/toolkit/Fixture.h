#pragma once

#include "Driver.h"
#include "Forms.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>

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

} // namespace contract
