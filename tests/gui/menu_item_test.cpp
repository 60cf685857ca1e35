// The toolkit's menu items on a small layout of their own: a menu bar with a
// submenu and an item of its own.
#include "GuiScript.h"
#include "Project1.h"
#include "Windows.h"

#include "toolkit/Application.h"
#include "toolkit/Exception.h"
#include "toolkit/Menus.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

namespace {

// Hide and Help share a submenu and a first letter, so they compete for the access key H. The
// labels carry no underscore, which leaves the choice of keys to the toolkit. Help has no
// accelerator, for the case of an empty shortcut.
constexpr const char* Layout = R"(<interface>
  <object class="GtkWindow" id="window">
    <child>
      <object class="GtkMenuBar" id="bar">
        <property name="visible">True</property>
        <child>
          <object class="GtkMenuItem" id="player">
            <property name="visible">True</property>
            <property name="label">Player</property>
            <child type="submenu">
              <object class="GtkMenu">
                <child>
                  <object class="GtkMenuItem" id="hide">
                    <property name="visible">True</property>
                    <property name="label">Hide</property>
                    <accelerator key="F1" signal="activate" modifiers="GDK_CONTROL_MASK"/>
                  </object>
                </child>
                <child>
                  <object class="GtkMenuItem" id="help">
                    <property name="visible">True</property>
                    <property name="label">Help</property>
                  </object>
                </child>
              </object>
            </child>
          </object>
        </child>
        <child>
          <object class="GtkMenuItem" id="updates">
            <property name="visible">True</property>
            <property name="label">Updates</property>
            <accelerator key="F6" signal="activate" modifiers="GDK_CONTROL_MASK"/>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

// The base class gets the layout first, and the controls are then looked up by id, so the names
// here must match the ids in Layout. The pointers are not deleted here.
class TMenus : public toolkit::TForm {
public:
    TMenus()
        : TForm(toolkit::TLayoutText{Layout}, "window"), bar(Control<toolkit::TMainMenu>("bar")),
          player(Control<toolkit::TMenuItem>("player")), hide(Control<toolkit::TMenuItem>("hide")),
          help(Control<toolkit::TMenuItem>("help")), updates(Control<toolkit::TMenuItem>("updates"))
    {
    }
    toolkit::TMainMenu* bar;
    toolkit::TMenuItem* player;
    toolkit::TMenuItem* hide;
    toolkit::TMenuItem* help;
    toolkit::TMenuItem* updates;
};

class MenuItems : public ::testing::Test {
protected:
    // The order matters: GTK has to be initialised before the form builds its widgets. The title
    // is the one the last test expects on the error box.
    void SetUp() override
    {
        toolkit::Application->Initialize(KalmeoPlayerIdentity());
        toolkit::Application->SetTitle("Menus");
        menus = std::make_unique<TMenus>();
    }
    std::unique_ptr<TMenus> menus;
};

TEST_F(MenuItems, ShortCutsAndCaptionsAsLaidOutWithAccessKeysOfTheirOwn)
{
    EXPECT_EQ(menus->hide->ShortCut(), "Ctrl+F1");
    EXPECT_EQ(menus->updates->ShortCut(), "Ctrl+F6");
    EXPECT_EQ(menus->help->ShortCut(), "");
    EXPECT_EQ(menus->hide->Caption(), "Hide");
    // The underscore stands before the access key. H has gone to Hide, the earlier item, so Help
    // takes its next letter, e.
    EXPECT_EQ(testing_support::WidgetOf(menus->help).get_label(), "H_elp") << "H is taken by Hide";
    // The new caption starts with S, which frees H. The label of Help has to change although only
    // the caption of Hide was set.
    menus->hide->SetCaption("Skrýt");
    EXPECT_EQ(menus->hide->Caption(), "Skrýt");
    EXPECT_EQ(testing_support::WidgetOf(menus->help).get_label(), "_Help") << "the level's keys chosen again";
}

TEST_F(MenuItems, OnClickRunsWhenAnItemIsChosenAndWhenASubmenuOpens)
{
    std::vector<toolkit::TObject*> senders;
    // The item with the submenu gets a handler too, so that the test can show when it is not
    // called as well as when it is.
    for (toolkit::TMenuItem* item : {menus->player, menus->hide, menus->updates})
        item->OnClick = [&senders](toolkit::TObject* Sender) { senders.push_back(Sender); };
    testing_support::WidgetOf(menus->hide).activate();
    testing_support::WidgetOf(menus->updates).activate();
    testing_support::WidgetOf(menus->player).activate();
    // Compares the whole list, so a missing, doubled or misplaced call fails, and so does one sent
    // by the player item.
    EXPECT_EQ(senders, (std::vector<toolkit::TObject*>{menus->hide, menus->updates}))
        << "choosing an item with a submenu is no click";
    // Selecting the item opens its submenu, which counts as a click, unlike activating it. The
    // size of 3 shows that the handler ran exactly once.
    testing_support::WidgetOf(menus->player).select();
    EXPECT_EQ(senders.size(), 3u);
    EXPECT_EQ(senders.back(), menus->player) << "its submenu opens";
}

TEST_F(MenuItems, WhatAHandlerRaisesUnderASignalReachesTheDefaultErrorHandler)
{
    menus->updates->OnClick = [](toolkit::TObject*) { throw toolkit::Exception("Failed to set data for 'lang'"); };
    std::string shown;
    std::string title;
    // Set up before the item is activated, because that call blocks while the box is up. It looks
    // every 20 ms: true keeps the timer going, and false ends it once the box has been read and
    // answered.
    sigc::connection answer = Glib::signal_timeout().connect(
        [&] {
            Gtk::MessageDialog* box = testing_support::VisibleMessageBox();
            if (box == nullptr)
                return true;
            shown = box->property_text().get_value();
            title = box->get_title();
            box->response(Gtk::RESPONSE_OK);
            return false;
        },
        20);
    testing_support::WidgetOf(menus->updates).activate(); // returns when the box is answered
    // The timer refers to local variables. If no box came, it would still be running after they
    // are gone; if it has already ended, this does nothing. Without a box, shown stays empty and
    // the check below fails.
    answer.disconnect();
    EXPECT_EQ(shown, "Failed to set data for 'lang'");
    EXPECT_EQ(title, "Menus");
}

} // namespace
