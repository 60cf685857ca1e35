/*
 * Builds the About dialog from its layout, fills five labels with build-time values and opens a
 * web or mail address when one of four labels is clicked. The create event runs FormCreate, which
 * puts the dialog into the stored language.
 */
#include "Unit2.h"

#include "BuildConfig.h"
#include "Language.h"

#include "platform/Shell.h"

#include <string>

TForm2* Form2 = nullptr;

// The base constructor runs first and names the layout, so the Control calls after it can look
// controls up by name; a name changed here must change in the layout too.
TForm2::TForm2()
    : TForm("Unit2.ui", "Form2", toolkit::TLayoutBuild::OnFirstUse),
      Label2(Control<toolkit::TLabel>("Label2")),
      Label3(Control<toolkit::TLabel>("Label3")),
      Label4(Control<toolkit::TLabel>("Label4")),
      Label5(Control<toolkit::TLabel>("Label5")),
      Label6(Control<toolkit::TLabel>("Label6")),
      Label7(Control<toolkit::TLabel>("Label7")),
      Image1(Control<toolkit::TImage>("Image1")),
      Label1(Control<toolkit::TLabel>("Label1")),
      Label8(Control<toolkit::TLabel>("Label8")),
      Label9(Control<toolkit::TLabel>("Label9"))
{
    SetStoredPosition(530, 360);
    UseDialogBorder();

    Label4->SetCaption(build::AuthorName);
    Label6->SetCaption(build::CopyrightNotice);
    Label7->SetCaption(build::CompanyHomePageAddress);
    Label1->SetCaption(build::PortalHomePageAddress);
    Label9->SetCaption(build::AuthorMailAddress);

    Label7->OnClick = Handler(&TForm2::Label7Click);
    Label1->OnClick = Handler(&TForm2::Label1Click);
    Label9->OnClick = Handler(&TForm2::Label9Click);
    Label6->OnClick = Handler(&TForm2::Label6Click);
    OnCreate = Handler(&TForm2::FormCreate);
}

void TForm2::Label7Click(toolkit::TObject*)
{
    platform::OpenAddress(build::CompanyHomePageAddress);
}

void TForm2::Label1Click(toolkit::TObject*)
{
    platform::OpenAddress(build::PortalHomePageAddress);
}

void TForm2::Label9Click(toolkit::TObject*)
{
    // The label shows the bare address; the mailto scheme marks it as mail.
    platform::OpenAddress(std::string("mailto:") + build::AuthorMailAddress);
}

void TForm2::Label6Click(toolkit::TObject*)
{
    platform::OpenAddress(build::AuthorHomePageAddress);
}

void TForm2::FormCreate(toolkit::TObject*)
{
    ApplyAboutLanguage();
}

void ApplyAboutLanguage()
{
    // Works on the global Form2, not on the sender, so Form2 must be set before the create event
    // arrives.
    ApplyLanguage({Form2}, LanguageRead::EnsuredWithCzechFallback);
}
