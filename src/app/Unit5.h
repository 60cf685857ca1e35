#pragma once

#include "toolkit/Form.h"

// Settings dialog.
class TForm5 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit5.ui";
    static constexpr const char* LayoutName = "Form5";

    TForm5(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);
};

extern TForm5* Form5;
