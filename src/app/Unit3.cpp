#include "Unit3.h"

#include "BuildConfig.h"
#include "Language.h"

#include "platform/Shell.h"
#include "toolkit/ClickableLabel.h"

#include <string>

TForm3* Form3 = nullptr;

TForm3::TForm3(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout)
    : TForm(window, layout),
      lang_017(Control<Gtk::Label>("lang_017")),
      lang_018(Control<Gtk::Label>("lang_018")),
      lang_019(Control<Gtk::Label>("lang_019")),
      lang_020(Control<Gtk::Label>("lang_020")),
      lang_021(Control<Gtk::Label>("lang_021")),
      lang_022(Control<Gtk::Label>("lang_022")),
      lang_023(Control<Gtk::Label>("lang_023")),
      lang_024(Control<Gtk::Label>("lang_024")),
      lang_025(Control<Gtk::Label>("lang_025")),
      Label11(Control<Gtk::Label>("Label11")),
      Image1(Control<Gtk::Image>("Image1"))
{
    SetStoredPosition(200, 261);
    UseDialogBorder();

    // The two lines that name build-time values get their layout text, the
    // Czech one, here.
    SetCaption("lang_022", SlotText("Form3", "lang_022", 0));
    SetCaption("lang_023", SlotText("Form3", "lang_023", 0));
    SetCaption("Label11", build::AdministratorMailAddress);

    toolkit::ConnectClick(*Label11, [this] { Label11Click(); });
    OnCreate = [this] { FormCreate(); };
}

// The mail goes to the author's address, not to the administrator's that
// the label shows.
void TForm3::Label11Click()
{
    platform::OpenAddress(std::string("mailto:") + build::AuthorMailAddress);
}

void TForm3::FormCreate()
{
    ApplyBroadcastHelpLanguage();
}

void ApplyBroadcastHelpLanguage()
{
    ApplyLanguage({Form3}, LanguageRead::EnsuredWithCzechFallback);
}
