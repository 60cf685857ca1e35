#include "Unit1.h"

#include "BuildConfig.h"
#include "Language.h"
#include "SettingsStore.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/Guard.h"
#include "toolkit/Picture.h"

std::int32_t CurrentTheme = 0;
TForm1* Form1 = nullptr;

std::string StationAddress(const Station& station, std::int32_t theme)
{
    return std::string("http://") + build::PortalHost + station.addressPath + std::to_string(theme);
}

TForm1::TForm1(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout)
    : TForm(window, layout),
      MainMenu1(Control<Gtk::MenuBar>("MainMenu1")),
      lang_001(Control<Gtk::MenuItem>("lang_001")),
      Vybrradia1(Control<Gtk::MenuItem>("Vybrradia1")),
      Radio21(Control<Gtk::MenuItem>("Radio21")),
      Radio31(Control<Gtk::MenuItem>("Radio31")),
      Radio41(Control<Gtk::MenuItem>("Radio41")),
      lang_003(Control<Gtk::MenuItem>("lang_003")),
      lang_006(Control<Gtk::MenuItem>("lang_006")),
      lang_004(Control<Gtk::MenuItem>("lang_004")),
      lang_007(Control<Gtk::MenuItem>("lang_007")),
      lang_002(Control<Gtk::MenuItem>("lang_002")),
      TrayIkona1(std::make_unique<TTrayIkona>()),
      lang_008(Control<Gtk::MenuItem>("lang_008")),
      lang_009(Control<Gtk::MenuItem>("lang_009")),
      lang_005(Control<Gtk::MenuItem>("lang_005")),
      PopupMenu1(std::make_unique<toolkit::TPopupMenu>(Control<Gtk::Menu>("PopupMenu1"))),
      Maximaliyovat1(Control<Gtk::MenuItem>("Maximaliyovat1")),
      Vypnout1(Control<Gtk::MenuItem>("Vypnout1")),
      pozadi(Control<Gtk::Image>("pozadi")),
      WebBrowser1(std::make_unique<toolkit::TWebBrowser>(*Control<Gtk::Box>("WebBrowser1")))
{
    SetStoredPosition(201, 356);
    pozadi->set(toolkit::LoadJpegPicture("/org/kalmeo/player/pozadi.jpg"));
    // TrayIkona1 as laid out: the application icon, the tray menu, the click handler.
    const toolkit::TIcon applicationIcon = toolkit::TIcon::FromResource("/org/kalmeo/player/icon.png");
    TrayIkona1->SetIcon(&applicationIcon);
    TrayIkona1->SetPopupMenu(PopupMenu1.get());
    TrayIkona1->OnClick = [this](toolkit::TObject*) { TrayIkona1Click(); };
    TrayIkona1->Loaded();

    using toolkit::Guarded;
    OnCreate = [this] { FormCreate(); };
    lang_001->signal_select().connect(Guarded([this] { WebBrowser1->Prepare(); }));
    lang_006->signal_activate().connect(Guarded([this] { lang_006Click(); }));
    Vybrradia1->signal_activate().connect(Guarded([this] { Vybrradia1Click(); }));
    Radio21->signal_activate().connect(Guarded([this] { Radio21Click(); }));
    Radio31->signal_activate().connect(Guarded([this] { Radio31Click(); }));
    Radio41->signal_activate().connect(Guarded([this] { Radio41Click(); }));
    lang_007->signal_activate().connect(Guarded([this] { lang_007Click(); }));
    lang_004->signal_activate().connect(Guarded([this] { lang_004Click(); }));
    lang_002->signal_activate().connect(Guarded([this] { lang_002Click(); }));
    lang_005->signal_activate().connect(Guarded([this] { Vypnout1Click(); }));
    Vypnout1->signal_activate().connect(Guarded([this] { Vypnout1Click(); }));
    lang_009->signal_activate().connect(Guarded([this] { lang_009Click(); }));
    Maximaliyovat1->signal_activate().connect(Guarded([this] { Maximaliyovat1Click(); }));
}

void TForm1::FormCreate()
{
    TrayIkona1->SetIconVisible(true);
    EnsureSettings();
    if (std::optional<std::int32_t> theme = ReadSetting("theme"))
        CurrentTheme = *theme;
    ApplyMainWindowLanguage();
    WebBrowser1->SetVisible(false);
    pozadi->set_visible(true);
}

void TForm1::OpenStation(const Station& station)
{
    WebBrowser1->SetVisible(true);
    pozadi->set_visible(false);
    WebBrowser1->Navigate(StationAddress(station, CurrentTheme));
}

void TForm1::Vybrradia1Click() { OpenStation(Stations[0]); }
void TForm1::Radio21Click() { OpenStation(Stations[1]); }
void TForm1::Radio31Click() { OpenStation(Stations[2]); }
void TForm1::Radio41Click() { OpenStation(Stations[3]); }

void TForm1::lang_002Click() { Form5->ShowModal(); }
void TForm1::lang_006Click() { Form2->ShowModal(); }
void TForm1::lang_007Click() { Form3->ShowModal(); }
void TForm1::lang_004Click() { Form4->ShowModal(); }

void TForm1::Vypnout1Click()
{
    toolkit::Application->Terminate();
}

void TForm1::lang_009Click()
{
    TrayIkona1->SetIconVisible(true);
    // Hidden without an icon on screen, the window could not be brought back.
    if (TrayIkona1->IconOnScreen())
        hide();
}

void TForm1::TrayIkona1Click()
{
    present();
}

void TForm1::Maximaliyovat1Click()
{
    if (!get_visible())
        present();
}

void ApplyMainWindowLanguage()
{
    ApplyLanguage({Form1}, LanguageRead::EnsuredWithCzechFallback);
}
