#include "Unit2.h"

#include "Language.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(530, 360);
    OnCreate = [this] { FormCreate(); };
}

void TForm2::FormCreate()
{
    ApplyAboutLanguage();
}

void ApplyAboutLanguage()
{
    ApplyLanguage({Form2}, LanguageRead::EnsuredWithCzechFallback);
}
