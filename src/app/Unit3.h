#pragma once

#include "toolkit/Form.h"

// Broadcasting-help dialog.
class TForm3 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit3.ui";
    static constexpr const char* LayoutName = "Form3";

    TForm3(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    void FormCreate();
};

extern TForm3* Form3;

// The broadcasting-help dialog's caption and texts in the stored language.
void ApplyBroadcastHelpLanguage();
