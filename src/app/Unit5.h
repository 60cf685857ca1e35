#pragma once

#include "toolkit/Form.h"
#include "toolkit/RadioButton.h"

#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <array>
#include <cstdint>

// Settings dialog: the theme and the language, each stored the moment it is
// picked. Created once at start-up; closing only hides it, so the buttons'
// selection lasts from one show to the next.
class TForm5 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit5.ui";
    static constexpr const char* LayoutName = "Form5";

    TForm5(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    Gtk::Frame* GroupBox1;
    Gtk::Label* lang_031;
    Gtk::Image* Image1;
    Gtk::Label* ttt;
    toolkit::TRadioButton tecka_1;
    toolkit::TRadioButton tecka_2;
    toolkit::TRadioButton tecka_3;
    Gtk::Frame* GroupBox2;
    Gtk::Image* Image3;
    Gtk::Image* Image4;
    Gtk::Image* Image2;
    toolkit::TRadioButton LangB1;
    toolkit::TRadioButton LangB2;
    toolkit::TRadioButton LangB3;

    void FormShow();
    void tecka_1Click();
    void tecka_2Click();
    void tecka_3Click();
    void LangB1Click();
    void LangB2Click();
    void LangB3Click();

private:
    // Selects the button of `number` and clears the others, in order; a
    // number without a button leaves them all as they are.
    static void SelectButtonOf(const std::array<toolkit::TRadioButton*, 3>& buttons, std::int32_t number);
};

extern TForm5* Form5;

// The settings dialog's own texts in the stored language.
void ApplySettingsLanguage();

// All five windows in the stored language, right after it has been stored.
void ApplyLanguageToAllForms();
