#include "Unit4.h"

#include "Language.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(193, 369);
    OnCreate = [this] { FormCreate(); };
}

void TForm4::FormCreate()
{
    hide();
    ApplyUpdateLanguage();
}

void ApplyUpdateLanguage()
{
    ApplyLanguage({Form4}, LanguageRead::EnsuredWithCzechFallback);
}
