#pragma once

#include "toolkit/Form.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

// Broadcasting-help dialog.
class TForm3 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit3.ui";
    static constexpr const char* LayoutName = "Form3";

    TForm3(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    Gtk::Label* lang_017;
    Gtk::Label* lang_018;
    Gtk::Label* lang_019;
    Gtk::Label* lang_020;
    Gtk::Label* lang_021;
    Gtk::Label* lang_022;
    Gtk::Label* lang_023;
    Gtk::Label* lang_024;
    Gtk::Label* lang_025;
    Gtk::Label* Label11;
    Gtk::Image* Image1;

    void Label11Click();

    void FormCreate();
};

extern TForm3* Form3;

// The broadcasting-help dialog's caption and texts in the stored language.
void ApplyBroadcastHelpLanguage();
