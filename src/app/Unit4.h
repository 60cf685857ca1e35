#pragma once

#include "toolkit/Form.h"

// Update dialog.
class TForm4 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit4.ui";
    static constexpr const char* LayoutName = "Form4";

    TForm4(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    void FormCreate();
};

extern TForm4* Form4;

// The update dialog's texts and caption in the stored language.
void ApplyUpdateLanguage();
