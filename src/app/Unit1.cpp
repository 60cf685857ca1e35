/*
 * Runs the main window: it wires the menus and the tray icon to their handlers, loads the settings
 * on creation, and opens a station's page in the browser when one is picked. The constructor only
 * connects things; FormCreate then shows the tray icon, reads the theme and applies the language.
 * Station picks go through OpenStation, which builds the address from the station and
 * CurrentTheme. Hiding and showing the window depends on the tray icon, the way back to a hidden
 * window.
 */
#include "Unit1.h"

#include "BuildConfig.h"
#include "Language.h"
#include "SettingsStore.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"

// Stays 0 when the settings key is unavailable.
std::int32_t CurrentTheme = 0;
TForm1* Form1 = nullptr;

// The theme's number is appended directly to the path, so a path ending in "theme=" would give
// "theme=2" for theme 2.
std::string StationAddress(const Station& station, std::int32_t theme)
{
    return std::string("http://") + build::PortalHost + station.addressPath + std::to_string(theme);
}

TForm1::TForm1()
    : TForm("Unit1.ui", "Form1"),
      MainMenu1(Control<toolkit::TMainMenu>("MainMenu1")),
      lang_001(Control<toolkit::TMenuItem>("lang_001")),
      Vybrradia1(Control<toolkit::TMenuItem>("Vybrradia1")),
      Radio21(Control<toolkit::TMenuItem>("Radio21")),
      Radio31(Control<toolkit::TMenuItem>("Radio31")),
      Radio41(Control<toolkit::TMenuItem>("Radio41")),
      lang_003(Control<toolkit::TMenuItem>("lang_003")),
      lang_006(Control<toolkit::TMenuItem>("lang_006")),
      lang_004(Control<toolkit::TMenuItem>("lang_004")),
      lang_007(Control<toolkit::TMenuItem>("lang_007")),
      lang_002(Control<toolkit::TMenuItem>("lang_002")),
      TrayIkona1(std::make_unique<TTrayIkona>()),
      lang_008(Control<toolkit::TMenuItem>("lang_008")),
      lang_009(Control<toolkit::TMenuItem>("lang_009")),
      lang_005(Control<toolkit::TMenuItem>("lang_005")),
      PopupMenu1(Control<toolkit::TPopupMenu>("PopupMenu1")),
      Maximaliyovat1(Control<toolkit::TMenuItem>("Maximaliyovat1")),
      Vypnout1(Control<toolkit::TMenuItem>("Vypnout1")),
      pozadi(Control<toolkit::TImage>("pozadi")),
      WebBrowser1(Control<toolkit::TWebBrowser>("WebBrowser1"))
{
    SetStoredPosition(201, 356);
    pozadi->LoadJpegPicture("pozadi.jpg");
    // TrayIkona1 as laid out: the application icon, the tray menu, the click handler.
    const toolkit::TIcon applicationIcon = toolkit::TIcon::FromResource("icon.png");
    TrayIkona1->SetIcon(&applicationIcon);
    TrayIkona1->SetPopupMenu(PopupMenu1);
    TrayIkona1->OnClick = Handler(&TForm1::TrayIkona1Click);
    // With its tray gone nothing leads back to a hidden window: it comes back.
    TrayIkona1->OnTrayLost = Handler(&TForm1::Maximaliyovat1Click);
    // The icon is not yet visible, so the setters above only store their values and this call adds
    // nothing to the tray; FormCreate does that.
    TrayIkona1->Loaded();

    OnCreate = Handler(&TForm1::FormCreate);
    // The engine starts while the user looks through the stations.
    lang_001->OnClick = [this](toolkit::TObject*) { WebBrowser1->Prepare(); };
    lang_006->OnClick = Handler(&TForm1::lang_006Click);
    Vybrradia1->OnClick = Handler(&TForm1::Vybrradia1Click);
    Radio21->OnClick = Handler(&TForm1::Radio21Click);
    Radio31->OnClick = Handler(&TForm1::Radio31Click);
    Radio41->OnClick = Handler(&TForm1::Radio41Click);
    lang_007->OnClick = Handler(&TForm1::lang_007Click);
    lang_004->OnClick = Handler(&TForm1::lang_004Click);
    lang_002->OnClick = Handler(&TForm1::lang_002Click);
    lang_005->OnClick = Handler(&TForm1::Vypnout1Click);
    Vypnout1->OnClick = Handler(&TForm1::Vypnout1Click);
    lang_009->OnClick = Handler(&TForm1::lang_009Click);
    Maximaliyovat1->OnClick = Handler(&TForm1::Maximaliyovat1Click);
}

void TForm1::FormCreate(toolkit::TObject*)
{
    TrayIkona1->SetIconVisible(true);
    // Before the read: ReadSetting throws on a missing value, and on a first run "theme" exists
    // only once this has written it.
    EnsureSettings();
    if (std::optional<std::int32_t> theme = ReadSetting("theme"))
        CurrentTheme = *theme;
    // Needs Form1 to be set by now, since ApplyLanguage throws on a null window.
    ApplyMainWindowLanguage();
    WebBrowser1->SetVisible(false);
    pozadi->SetVisible(true);
    // A pick made soon after the start finds the engine up; unused, it goes
    // again after a minute.
    WebBrowser1->PrepareOnceShown();
}

void TForm1::OpenStation(const Station& station)
{
    WebBrowser1->SetVisible(true);
    pozadi->SetVisible(false);
    // The theme is read at each pick, so a changed CurrentTheme shows with the next station
    // opened.
    WebBrowser1->Navigate(StationAddress(station, CurrentTheme));
}

// The menu items map to Stations by position, so reordering that array changes what each item
// opens.
void TForm1::Vybrradia1Click(toolkit::TObject*) { OpenStation(Stations[0]); }
void TForm1::Radio21Click(toolkit::TObject*) { OpenStation(Stations[1]); }
void TForm1::Radio31Click(toolkit::TObject*) { OpenStation(Stations[2]); }
void TForm1::Radio41Click(toolkit::TObject*) { OpenStation(Stations[3]); }

// The dialogs are created after this window but before Application->Run, so their pointers are set
// by the time a menu can be clicked.
void TForm1::lang_002Click(toolkit::TObject*) { Form5->ShowModal(); }
void TForm1::lang_006Click(toolkit::TObject*) { Form2->ShowModal(); }
void TForm1::lang_007Click(toolkit::TObject*) { Form3->ShowModal(); }
void TForm1::lang_004Click(toolkit::TObject*) { Form4->ShowModal(); }

void TForm1::Vypnout1Click(toolkit::TObject*)
{
    toolkit::Application->Terminate();
}

void TForm1::lang_009Click(toolkit::TObject*)
{
    // Does nothing if the icon is already set visible. On a desktop without a tray IconOnScreen
    // still gives false, and the window stays.
    TrayIkona1->SetIconVisible(true);
    // Hidden without an icon on screen, the window could not be brought back.
    if (TrayIkona1->IconOnScreen())
        Form1->Hide();
}

void TForm1::TrayIkona1Click(toolkit::TObject*)
{
    Form1->Show();
}

void TForm1::Maximaliyovat1Click(toolkit::TObject*)
{
    // This also handles OnTrayLost, which can come while the window is showing; then there is
    // nothing to bring back.
    if (!Form1->Visible())
        Form1->Show();
}

void ApplyMainWindowLanguage()
{
    ApplyLanguage({Form1}, LanguageRead::EnsuredWithCzechFallback);
}
