#include "Unit2.h"

#include "BuildConfig.h"
#include "Language.h"

#include "platform/Shell.h"
#include "toolkit/ClickableLabel.h"

#include <string>

TForm2* Form2 = nullptr;

TForm2::TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout)
    : TForm(window, layout),
      Label2(Control<Gtk::Label>("Label2")),
      Label3(Control<Gtk::Label>("Label3")),
      Label4(Control<Gtk::Label>("Label4")),
      Label5(Control<Gtk::Label>("Label5")),
      Label6(Control<Gtk::Label>("Label6")),
      Label7(Control<Gtk::Label>("Label7")),
      Image1(Control<Gtk::Image>("Image1")),
      Label1(Control<Gtk::Label>("Label1")),
      Label8(Control<Gtk::Label>("Label8")),
      Label9(Control<Gtk::Label>("Label9"))
{
    SetStoredPosition(530, 360);
    UseDialogBorder();

    SetCaption("Label4", build::AuthorName);
    SetCaption("Label6", build::CopyrightNotice);
    SetCaption("Label7", build::CompanyHomePageAddress);
    SetCaption("Label1", build::PortalHomePageAddress);
    SetCaption("Label9", build::AuthorMailAddress);

    using toolkit::ConnectClick;
    ConnectClick(*Label7, [this] { Label7Click(); });
    ConnectClick(*Label1, [this] { Label1Click(); });
    ConnectClick(*Label9, [this] { Label9Click(); });
    ConnectClick(*Label6, [this] { Label6Click(); });
    OnCreate = [this] { FormCreate(); };
}

void TForm2::Label7Click()
{
    platform::OpenAddress(build::CompanyHomePageAddress);
}

void TForm2::Label1Click()
{
    platform::OpenAddress(build::PortalHomePageAddress);
}

void TForm2::Label9Click()
{
    platform::OpenAddress(std::string("mailto:") + build::AuthorMailAddress);
}

void TForm2::Label6Click()
{
    platform::OpenAddress(build::AuthorHomePageAddress);
}

void TForm2::FormCreate()
{
    ApplyAboutLanguage();
}

void ApplyAboutLanguage()
{
    ApplyLanguage({Form2}, LanguageRead::EnsuredWithCzechFallback);
}
