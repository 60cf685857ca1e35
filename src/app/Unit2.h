#pragma once

#include "toolkit/Form.h"

// About dialog.
class TForm2 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit2.ui";
    static constexpr const char* LayoutName = "Form2";

    TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);
};

extern TForm2* Form2;
