#pragma once

// The tests' own windows, laid out by forms/Main.ui and forms/Dialog.ui.
#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Menus.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/RadioButton.h"

#include <map>
#include <string>

namespace contract {

class TMain : public toolkit::TForm {
public:
    explicit TMain(toolkit::TLayoutBuild when = toolkit::TLayoutBuild::AtCreation)
        : TForm("Main.ui", "Main", when),
          Bar(Control<toolkit::TMainMenu>("Bar")),
          Player(Control<toolkit::TMenuItem>("Player")),
          Hide(Control<toolkit::TMenuItem>("Hide")),
          Help(Control<toolkit::TMenuItem>("Help")),
          Updates(Control<toolkit::TMenuItem>("Updates")),
          Popup(Control<toolkit::TPopupMenu>("Popup")),
          PopupShow(Control<toolkit::TMenuItem>("PopupShow")),
          PopupExit(Control<toolkit::TMenuItem>("PopupExit")),
          Plain(Control<toolkit::TLabel>("Plain")),
          Link(Control<toolkit::TLabel>("Link")),
          Picture(Control<toolkit::TImage>("Picture")),
          Icon(Control<toolkit::TImage>("Icon"))
    {
    }

    toolkit::TMainMenu* Bar;
    toolkit::TMenuItem* Player;
    toolkit::TMenuItem* Hide;
    toolkit::TMenuItem* Help;
    toolkit::TMenuItem* Updates;
    toolkit::TPopupMenu* Popup;
    toolkit::TMenuItem* PopupShow;
    toolkit::TMenuItem* PopupExit;
    toolkit::TLabel* Plain;
    toolkit::TLabel* Link;
    toolkit::TImage* Picture;
    toolkit::TImage* Icon;
};

// Two group boxes of three radio buttons: a1 to a3 in BoxA, b1 to b3 in
// BoxB; b3 has an access key ("b _three").
class TDialog : public toolkit::TForm {
public:
    explicit TDialog(toolkit::TLayoutBuild when = toolkit::TLayoutBuild::AtCreation)
        : TForm("Dialog.ui", "Dialog", when),
          BoxA(Control<toolkit::TGroupBox>("BoxA")),
          BoxB(Control<toolkit::TGroupBox>("BoxB")),
          Note(Control<toolkit::TLabel>("Note"))
    {
        for (const char* name : Names)
            buttons[name] = Control<toolkit::TRadioButton>(name);
        // Clear of the main window, so that a click there does not land on it.
        SetStoredPosition(600, 400);
    }

    static constexpr const char* Names[] = {"a1", "a2", "a3", "b1", "b2", "b3"};

    toolkit::TGroupBox* BoxA;
    toolkit::TGroupBox* BoxB;
    toolkit::TLabel* Note;
    std::map<std::string, toolkit::TRadioButton*> buttons;
};

} // namespace contract
