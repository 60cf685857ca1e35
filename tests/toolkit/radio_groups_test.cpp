// Radio buttons: the buttons of a group box form one group, none selected at
// first; selecting one, by code, a click or the keyboard, clears the others
// without their handlers and runs its own OnClick once.
#include "Driver.h"
#include "Forms.h"

#include "toolkit/Application.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace contract {
namespace {

class RadioGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartToolkit();
        dialog_ = std::make_unique<TDialog>();
        for (const char* name : TDialog::Names) {
            // Each handler notes the selection as it sees it when it runs.
            Button(name).OnClick = [this, name = std::string(name)](toolkit::TObject* Sender) {
                EXPECT_EQ(Sender, &Button(name));
                log_ += name + "(" + State() + ") ";
            };
        }
    }

    toolkit::TRadioButton& Button(const std::string& name) { return *dialog_->buttons.at(name); }

    // "a:010 b:000": which buttons are selected; the screen must agree.
    std::string State()
    {
        std::string state = "a:";
        for (const char* name : TDialog::Names) {
            if (std::string(name) == "b1")
                state += " b:";
            state += Button(name).Checked() ? '1' : '0';
            EXPECT_EQ(ShownChecked(Button(name)), Button(name).Checked()) << name << " shows otherwise";
        }
        return state;
    }

    void ShowDialog()
    {
        dialog_->Show();
        ASSERT_TRUE(RunUntil([this] { return ShownVisible(*dialog_) && Active(*dialog_); })) << "the dialog is not active";
    }

    // "a1+" sets Checked true, "a1-" false, "a1!" is the user's click.
    void Run(const std::string& commands)
    {
        std::istringstream words(commands);
        for (std::string word; words >> word;) {
            toolkit::TRadioButton& button = Button(word.substr(0, 2));
            switch (word[2]) {
            case '+': button.SetChecked(true); break;
            case '-': button.SetChecked(false); break;
            case '!': Click(button); Settle(); break;
            default: FAIL() << word;
            }
        }
    }

    std::unique_ptr<TDialog> dialog_;
    std::string log_;
};

TEST_F(RadioGroups, CheckedAndClicksFollowTheGroupBoxRules)
{
    ShowDialog();
    struct Case {
        const char* before; // brings the buttons into a state; its handlers are not counted
        const char* action;
        const char* state;
        const char* handlers; // in the order they ran, each with the selection it saw
    } cases[] = {
        {"a1- a2- a3- b1- b2- b3-", "", "a:000 b:000", ""}, // the layout's own selection is gone
        {"", "a2+", "a:010 b:000", "a2(a:010 b:000) "},
        {"a1+", "a2+", "a:010 b:000", "a2(a:010 b:000) "},
        {"a1+", "a1+", "a:100 b:000", ""},
        {"a1+", "a1-", "a:000 b:000", ""},
        {"", "a3-", "a:000 b:000", ""},
        {"a1+", "a1- a1+", "a:100 b:000", "a1(a:100 b:000) "},
        {"", "a3!", "a:001 b:000", "a3(a:001 b:000) "},
        {"a1+", "a2!", "a:010 b:000", "a2(a:010 b:000) "},
        {"a1+", "a1!", "a:100 b:000", ""},
        {"a1+", "b2+", "a:100 b:010", "b2(a:100 b:010) "},
        {"a1+ b3+", "b1! a3+", "a:001 b:100", "b1(a:100 b:100) a3(a:001 b:100) "},
        {"a1+ b3+", "a1- b3-", "a:000 b:000", ""},
    };
    for (const Case& c : cases) {
        Run("a1- a2- a3- b1- b2- b3-");
        Run(c.before);
        log_.clear();
        Run(c.action);
        EXPECT_EQ(State(), c.state) << "after \"" << c.before << "\": " << c.action;
        EXPECT_EQ(log_, c.handlers) << "after \"" << c.before << "\": " << c.action;
    }
}

TEST_F(RadioGroups, NoneIsSelectedAtFirstWhateverTheLayoutSays)
{
    EXPECT_EQ(State(), "a:000 b:000");
    ShowDialog();
    EXPECT_EQ(State(), "a:000 b:000");
    EXPECT_EQ(log_, "");
}

TEST_F(RadioGroups, ADoubleClickIsOneClickFollowedByTheDoubleClickHandler)
{
    Button("b2").OnDblClick = [this](toolkit::TObject*) { log_ += "b2-double "; };
    ShowDialog();
    Click(Button("b2"), 2);
    ASSERT_TRUE(RunUntil([this] { return log_.find("double") != std::string::npos; }, 5s)) << log_;
    Settle();
    EXPECT_EQ(log_, "b2(a:000 b:010) b2-double ");
    log_.clear();
    Click(Button("a3"), 2); // no double-click handler: one click
    ASSERT_TRUE(RunUntil([this] { return !log_.empty(); }));
    Settle();
    EXPECT_EQ(log_, "a3(a:001 b:010) ");
}

TEST_F(RadioGroups, ArrowsMoveAndSelectWithinTheGroupTabMovesBetweenGroups)
{
    Button("a1").SetChecked(true);
    log_.clear();
    ShowDialog();
    ASSERT_TRUE(RunUntil([this] { return HasFocus(Button("a1")); })) << "the opened dialog's focus is not on a1";

    struct Case {
        const char* keys;
        const char* focus;
        const char* state;
        const char* handlers;
    } cases[] = {
        {"Down", "a2", "a:010 b:000", "a2(a:010 b:000) "},
        {"Down", "a3", "a:001 b:000", "a3(a:001 b:000) "},
        {"Down", "a3", "a:001 b:000", ""}, // the group ends there
        {"Left", "a2", "a:010 b:000", "a2(a:010 b:000) "},
        {"Up", "a1", "a:100 b:000", "a1(a:100 b:000) "},
        {"Up", "a1", "a:100 b:000", ""},
        {"Right", "a2", "a:010 b:000", "a2(a:010 b:000) "},
        {"Tab", "b1", "a:010 b:000", ""},        // a group without a selection: its first button
        {"Right", "b2", "a:010 b:010", "b2(a:010 b:010) "},
        {"shift+Tab", "a2", "a:010 b:010", ""},  // back to the selected button of the first group
        {"Tab", "b2", "a:010 b:010", ""},
        {"Tab", "a2", "a:010 b:010", ""},        // round again
        {"space", "a2", "a:010 b:010", ""},      // the selected button stays so
    };
    for (const Case& c : cases) {
        log_.clear();
        PressKeys(c.keys);
        EXPECT_TRUE(RunUntil([&] { return HasFocus(Button(c.focus)); })) << c.keys << ": focus not on " << c.focus;
        Settle();
        EXPECT_EQ(State(), c.state) << c.keys;
        EXPECT_EQ(log_, c.handlers) << c.keys;
    }
}

TEST_F(RadioGroups, AnAccessKeySelectsItsButton)
{
    EXPECT_EQ(ShownText(Button("b3")), "b _three");
    ShowDialog();
    PressKeys("alt+t");
    ASSERT_TRUE(RunUntil([this] { return !log_.empty(); })) << "alt+t did nothing";
    Settle();
    EXPECT_EQ(log_, "b3(a:000 b:001) ");
}

TEST_F(RadioGroups, WhatTheClickHandlerRaisesReachesTheCodeThatSetChecked)
{
    Button("a2").OnClick = [](toolkit::TObject*) { throw toolkit::Exception("Failed to set data for 'theme'"); };
    EXPECT_THROW(Button("a2").SetChecked(true), toolkit::Exception);
    EXPECT_EQ(State(), "a:010 b:000") << "the selection stays";
}

} // namespace
} // namespace contract
