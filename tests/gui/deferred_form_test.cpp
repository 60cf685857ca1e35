// A form made at creation and one made at its first use, given the same
// settings while they are created: once used, the two must be alike.
#include "Project1.h"
#include "Windows.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/RadioButton.h"

#include <gdkmm/window.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace testing_support;
using toolkit::TLayoutBuild;

namespace {

// r2 is selected by the layout, which the toolkit must clear.
constexpr const char* Layout = R"(<interface>
  <object class="GtkWindow" id="window">
    <property name="title">layout title</property>
    <child>
      <object class="GtkFixed">
        <property name="visible">True</property>
        <child>
          <object class="GtkEventBox">
            <property name="visible">True</property>
            <property name="visible-window">True</property>
            <child><object class="GtkLabel" id="link"><property name="visible">True</property><property name="label">link</property></object></child>
          </object>
        </child>
        <child><object class="GtkLabel" id="plain"><property name="visible">True</property><property name="label">plain</property></object></child>
        <child><object class="GtkImage" id="picture"><property name="visible">True</property></object></child>
        <child>
          <object class="GtkFrame" id="box">
            <property name="visible">True</property>
            <property name="label">box</property>
            <child>
              <object class="GtkFixed">
                <property name="visible">True</property>
                <child><object class="GtkRadioButton" id="r1"><property name="visible">True</property><property name="label">r1</property></object></child>
                <child><object class="GtkRadioButton" id="r2"><property name="visible">True</property><property name="label">r2</property><property name="group">r1</property><property name="active">True</property></object></child>
              </object>
            </child>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

// Sets, while it is created, what the program's dialogs set while they are
// created, several times on the same text to show the order holds.
class TSample : public toolkit::TForm {
public:
    // The base class must be ready before the Control calls look anything up, and the fields are
    // then filled in the order they are declared. With OnFirstUse no window exists yet while this
    // body runs, so each setting below has to be accepted without one and still show at first use.
    explicit TSample(TLayoutBuild when)
        : TForm(toolkit::TLayoutText{Layout}, "window", when),
          link(Control<toolkit::TLabel>("link")),
          plain(Control<toolkit::TLabel>("plain")),
          picture(Control<toolkit::TImage>("picture")),
          box(Control<toolkit::TGroupBox>("box")),
          r1(Control<toolkit::TRadioButton>("r1")),
          r2(Control<toolkit::TRadioButton>("r2"))
    {
        SetStoredPosition(120, 80);
        UseDialogBorder();
        // Both captions go to the same label, so a build that replayed settings in the wrong
        // order, or kept the first one, would show "first" where the test expects "second".
        link->SetCaption("first");
        link->SetCaption("second");
        // One text is reached by two routes, through the label object and through the form by id.
        // They must share one order, so the later call through the form wins and "by the form" is
        // read back.
        plain->SetCaption("by the label");
        SetCaption("plain", "by the form");
        box->SetCaption("group");
        picture->LoadJpegPicture("flag-cz.jpg");
        r1->SetCursor(toolkit::TCursor::crHandPoint);
        // Each handler appends its own mark, so `clicks` records the order and the number of
        // answers, not just that one came. The handlers capture `this`, so they are valid as long
        // as the form lives.
        r1->OnClick = [this](toolkit::TObject*) { clicks += "r1 "; };
        r2->OnClick = [this](toolkit::TObject*) { clicks += "r2 "; };
        SetVisible(false);
        // The id "window" names the form's own top-level object, so this replaces the layout's
        // title and is what Caption() without an argument returns.
        SetCaption("window", "caption");
    }

    toolkit::TLabel* link;
    toolkit::TLabel* plain;
    toolkit::TImage* picture;
    toolkit::TGroupBox* box;
    toolkit::TRadioButton* r1;
    toolkit::TRadioButton* r2;
    std::string clicks;
};

// A layout that lacks the control the form asks for.
class TFaulty : public toolkit::TForm {
public:
    explicit TFaulty(TLayoutBuild when)
        : TForm(toolkit::TLayoutText{Layout}, "window", when), missing(Control<toolkit::TLabel>("missing"))
    {
        // With OnFirstUse both the lookup of "missing" and this setting must pass quietly, since
        // the test constructs that form outside its EXPECT_THROW.
        missing->SetCaption("kept for the build");
    }
    toolkit::TLabel* missing;
};

class LayoutBuild : public ::testing::TestWithParam<TLayoutBuild> {
protected:
    // Runs before each test, so the toolkit is initialized before a form creates its widgets.
    void SetUp() override { toolkit::Application->Initialize(KalmeoPlayerIdentity()); }
};

TEST_P(LayoutBuild, WhatCreationSetsIsThereAtFirstUse)
{
    // Top-level windows are counted as a difference, so windows that other code has left open do
    // not disturb the result: AtCreation must add one, OnFirstUse none.
    const std::size_t windowsBefore = Gtk::Window::list_toplevels().size();
    TSample form(GetParam());
    const bool atCreation = GetParam() == TLayoutBuild::AtCreation;
    EXPECT_EQ(form.Built(), atCreation);
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windowsBefore + (atCreation ? 1 : 0));

    EXPECT_EQ(form.Caption("plain"), "by the form"); // the first read makes the window
    EXPECT_TRUE(form.Built());
    EXPECT_EQ(form.Caption(), "caption");
    EXPECT_EQ(form.link->Caption(), "second");
    EXPECT_EQ(form.box->Caption(), "group");
    EXPECT_FALSE(form.Visible());
    Glib::RefPtr<Gdk::Pixbuf> picture = WidgetOf(form.picture).get_pixbuf();
    // A fatal check, because the next line reads through the pointer.
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->get_width(), 0);

    // The dialog border and the stored position.
    Gtk::Window& window = WindowOf(form);
    EXPECT_FALSE(window.get_resizable());
    // Realizing creates the GDK window without showing it, which is enough to read its decorations
    // while the form stays hidden.
    gtk_widget_realize(GTK_WIDGET(window.gobj()));
    Gdk::WMDecoration decorations{};
    ASSERT_TRUE(window.get_window()->get_decorations(decorations));
    // The comparison is exact, so a resize handle or a minimize or maximize button would fail it
    // as surely as a missing title.
    EXPECT_EQ(decorations, Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);

    // The buttons joined their group with none selected, and they answer.
    EXPECT_FALSE(form.r1->Checked());
    EXPECT_FALSE(form.r2->Checked());
    // SetChecked(true) on r1 must run its handler and the click on r2 its own, giving "r1 " and
    // then "r2 ". An extra call, for instance when r1 loses its selection to r2, would lengthen
    // the string and fail the test.
    form.r1->SetChecked(true);
    WidgetOf(form.r2).clicked();
    EXPECT_EQ(form.clicks, "r1 r2 ");
    EXPECT_FALSE(form.r1->Checked());
    EXPECT_EQ(form.r1->Cursor(), toolkit::TCursor::crHandPoint);
}

TEST_P(LayoutBuild, ALayoutFaultShowsWhenTheWindowIsMade)
{
    if (GetParam() == TLayoutBuild::AtCreation) {
        // The declaration sits inside the macro because here the constructor itself has to throw.
        // No form exists afterwards, so the test ends.
        EXPECT_THROW(TFaulty form(GetParam()), std::logic_error);
        return;
    }
    TFaulty form(GetParam());
    EXPECT_THROW(form.Show(), std::logic_error);
}

TEST_P(LayoutBuild, AFormNeverUsedGoesWithoutAWindow)
{
    const std::size_t windowsBefore = Gtk::Window::list_toplevels().size();
    {
        // The inner block destroys the form before the windows are counted again. With AtCreation
        // this shows that the form takes its window with it, with OnFirstUse that its destruction
        // does not build one.
        TSample form(GetParam());
    }
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windowsBefore);
}

INSTANTIATE_TEST_SUITE_P(Forms, LayoutBuild, ::testing::Values(TLayoutBuild::AtCreation, TLayoutBuild::OnFirstUse),
                         [](const ::testing::TestParamInfo<TLayoutBuild>& info) {
                             // These strings become part of the test names, where GoogleTest
                             // accepts letters and digits but no spaces.
                             return info.param == TLayoutBuild::AtCreation ? "AtCreation" : "OnFirstUse";
                         });

} // namespace
