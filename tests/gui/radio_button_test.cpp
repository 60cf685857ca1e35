// The toolkit's radio buttons on a small layout of their own: two group
// boxes of three buttons each.
#include "Project1.h"
#include "Windows.h"

#include "toolkit/Application.h"
#include "toolkit/Exception.h"
#include "toolkit/RadioButton.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

namespace {

// The layout selects a2, and b1 to b3 share a GTK group with b3 selected:
// neither may show once the toolkit has the buttons.
constexpr const char* Layout = R"(<interface>
  <object class="GtkWindow" id="window">
    <child>
      <object class="GtkBox">
        <property name="visible">True</property>
        <child>
          <object class="GtkFrame">
            <property name="visible">True</property>
            <child>
              <object class="GtkFixed" id="A">
                <property name="visible">True</property>
                <child><object class="GtkRadioButton" id="a1"><property name="label">a1</property></object></child>
                <child><object class="GtkRadioButton" id="a2"><property name="label">a2</property><property name="active">True</property></object></child>
                <child><object class="GtkRadioButton" id="a3"><property name="label">a3</property></object></child>
              </object>
            </child>
          </object>
        </child>
        <child>
          <object class="GtkFrame">
            <property name="visible">True</property>
            <child>
              <object class="GtkFixed" id="B">
                <property name="visible">True</property>
                <child><object class="GtkRadioButton" id="b1"><property name="label">b1</property></object></child>
                <child><object class="GtkRadioButton" id="b2"><property name="label">b2</property><property name="group">b1</property></object></child>
                <child><object class="GtkRadioButton" id="b3"><property name="label">b3</property><property name="group">b1</property><property name="active">True</property></object></child>
              </object>
            </child>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

// Every name is exactly two characters, because Run() cuts its commands at that length. The order
// counts too: State() prints one digit per name in this sequence and starts the second group when
// it reaches b1.
const char* const Names[] = {"a1", "a2", "a3", "b1", "b2", "b3"};

// The form is built from the layout text rather than a layout file. Its map holds plain pointers
// to the form's controls, good only while the form lives.
class TButtons : public toolkit::TForm {
public:
    TButtons() : TForm(toolkit::TLayoutText{Layout}, "window")
    {
        for (const char* name : Names)
            buttons[name] = Control<toolkit::TRadioButton>(name);
    }
    std::map<std::string, toolkit::TRadioButton*> buttons;
};

class RadioButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application is initialised once per test, ahead of the first form. Build() can then
        // run repeatedly within the test without it.
        toolkit::Application->Initialize(KalmeoPlayerIdentity());
        Build();
    }
    void TearDown() override { Destroy(); }

    void Build()
    {
        window_ = std::make_unique<TButtons>();
        buttons_ = window_->buttons;
        // The handlers go on after buttons_ is complete, since each calls State(), which looks up
        // all six names.
        for (const char* name : Names) {
            // Each handler notes the selection as it sees it when it runs.
            buttons_[name]->OnClick = [this, name = std::string(name)](toolkit::TObject*) {
                log_ += name + "(" + State() + ") ";
            };
        }
    }
    void Destroy()
    {
        // The pointers go before the window that their buttons belong to, so the map does not keep
        // entries for a window that is gone.
        buttons_.clear();
        window_.reset();
    }

    // "a:010 b:000": which buttons are selected.
    std::string State() const
    {
        std::string state = "a:";
        for (const char* name : Names) {
            // The group label goes in just before b1's digit. With a2 and b3 selected the result
            // is "a:010 b:001".
            if (name[0] == 'b' && name[1] == '1')
                state += " b:";
            state += buttons_.at(name)->Checked() ? '1' : '0';
        }
        return state;
    }

    // "a1+" sets Checked true, "a1-" false, "a1!" is the user's click.
    void Run(const std::string& commands)
    {
        // Words are split at white space, so "a1- a1+" runs as two commands in turn and an empty
        // string runs none. An unknown name makes at() throw; an unknown sign, or a word of only
        // two characters, fails the test in the default branch.
        std::istringstream words(commands);
        std::string word;
        while (words >> word) {
            toolkit::TRadioButton& button = *buttons_.at(word.substr(0, 2));
            switch (word[2]) {
            case '+': button.SetChecked(true); break;
            case '-': button.SetChecked(false); break;
            // The click goes to the GTK widget itself and not through SetChecked(), so it takes
            // the way a user's click takes.
            case '!': testing_support::WidgetOf(&button).clicked(); break;
            default: FAIL() << word;
            }
        }
    }

    std::unique_ptr<TButtons> window_;
    std::map<std::string, toolkit::TRadioButton*> buttons_;
    std::string log_;
};

TEST_F(RadioButtons, CheckedAndClicksFollowTheGroupBoxRules)
{
    // For "a1+ b3+" followed by "b1! a3+", the start is a:100 b:001. The click on b1 moves only
    // the second group and logs a:100 b:100; setting a3 then moves the first and logs a:001 b:100.
    // The buttons that lose their selection, b3 and a1, log nothing.
    struct Case {
        const char* before; // brings the buttons into a state; its handlers are not counted
        const char* action;
        const char* state;
        const char* handlers; // in the order they ran, each with the selection it saw
    } cases[] = {
        {"", "", "a:000 b:000", ""},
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
        // Each row gets a fresh window, so no selection carries over from the row before and an
        // empty "before" means nothing is selected.
        Destroy();
        Build();
        Run(c.before);
        // Drops what the preparing commands logged, so only the handlers run by the action are
        // compared.
        log_.clear();
        Run(c.action);
        EXPECT_EQ(State(), c.state) << "after \"" << c.before << "\": " << c.action;
        EXPECT_EQ(log_, c.handlers) << "after \"" << c.before << "\": " << c.action;
    }
}

TEST_F(RadioButtons, WhatTheClickHandlerRaisesReachesTheCodeThatSetChecked)
{
    // Replaces the logging handler that Build() gave a2. The exception has to come out of
    // SetChecked() itself, and the state checked afterwards shows that the button was selected
    // before its handler ran and is not taken back.
    buttons_.at("a2")->OnClick = [](toolkit::TObject*) { throw toolkit::Exception("Failed to set data for 'theme'"); };
    EXPECT_THROW(buttons_.at("a2")->SetChecked(true), toolkit::Exception);
    EXPECT_EQ(State(), "a:010 b:000") << "the selection stays";
}

} // namespace
