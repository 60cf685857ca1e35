#include "Unit3.h"

#include "BuildConfig.h"
#include "Language.h"

#include "platform/Shell.h"

#include <string>

TForm3* Form3 = nullptr;

TForm3::TForm3()
    : TForm("Unit3.ui", "Form3", toolkit::TLayoutBuild::OnFirstUse),
      lang_017(Control<toolkit::TLabel>("lang_017")),
      lang_018(Control<toolkit::TLabel>("lang_018")),
      lang_019(Control<toolkit::TLabel>("lang_019")),
      lang_020(Control<toolkit::TLabel>("lang_020")),
      lang_021(Control<toolkit::TLabel>("lang_021")),
      lang_022(Control<toolkit::TLabel>("lang_022")),
      lang_023(Control<toolkit::TLabel>("lang_023")),
      lang_024(Control<toolkit::TLabel>("lang_024")),
      lang_025(Control<toolkit::TLabel>("lang_025")),
      Label11(Control<toolkit::TLabel>("Label11")),
      Image1(Control<toolkit::TImage>("Image1"))
{
    SetStoredPosition(200, 261);
    UseDialogBorder();

    // The two lines that name build-time values get their layout text, the
    // Czech one, here.
    lang_022->SetCaption(SlotText("Form3", "lang_022", 0));
    lang_023->SetCaption(SlotText("Form3", "lang_023", 0));
    Label11->SetCaption(build::AdministratorMailAddress);

    Label11->OnClick = Handler(&TForm3::Label11Click);
    OnCreate = Handler(&TForm3::FormCreate);
}

// The mail goes to the author's address, not to the administrator's that
// the label shows.
void TForm3::Label11Click(toolkit::TObject*)
{
    platform::OpenAddress(std::string("mailto:") + build::AuthorMailAddress);
}

void TForm3::FormCreate(toolkit::TObject*)
{
    ApplyBroadcastHelpLanguage();
}

void ApplyBroadcastHelpLanguage()
{
    ApplyLanguage({Form3}, LanguageRead::EnsuredWithCzechFallback);
}
