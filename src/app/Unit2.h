#pragma once

#include "toolkit/Form.h"

// About dialog.
class TForm2 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit2.ui";
    static constexpr const char* LayoutName = "Form2";

    TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    void FormCreate();
};

extern TForm2* Form2;

// The About dialog's caption in the stored language.
void ApplyAboutLanguage();
