#include "Unit3.h"

#include "Language.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(200, 261);
    OnCreate = [this] { FormCreate(); };
}

void TForm3::FormCreate()
{
    ApplyBroadcastHelpLanguage();
}

void ApplyBroadcastHelpLanguage()
{
    ApplyLanguage({Form3}, LanguageRead::EnsuredWithCzechFallback);
}
