#pragma once

#include "toolkit/Form.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

// About dialog.
class TForm2 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit2.ui";
    static constexpr const char* LayoutName = "Form2";

    TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    Gtk::Label* Label2;
    Gtk::Label* Label3;
    Gtk::Label* Label4;
    Gtk::Label* Label5;
    Gtk::Label* Label6;
    Gtk::Label* Label7;
    Gtk::Image* Image1;
    Gtk::Label* Label1;
    Gtk::Label* Label8;
    Gtk::Label* Label9;

    void Label7Click();
    void Label1Click();
    void Label9Click();
    void Label6Click();

    void FormCreate();
};

extern TForm2* Form2;

// The About dialog's caption in the stored language.
void ApplyAboutLanguage();
