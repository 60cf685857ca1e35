#pragma once

#include "TrayIkonka.h"

#include "toolkit/Form.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/WebBrowser.h"

#include <gtkmm/image.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The theme number station addresses carry in this run.
extern std::int32_t CurrentTheme;

struct Station {
    int id;
    const char* menuItem;
    const char* caption;
    const char* addressPath; // path and query up to the theme number
};

inline constexpr std::array<Station, 4> Stations{{
    {1, "Vybrradia1", "Midnight Groove Radio", "/index.php?id=1&styl="},
    {2, "Radio21", "Radio Kvelton", "/index.php?id=2&styl="},
    {3, "Radio31", "Radio Sorbet", "/index.php?id=3&styl="},
    {4, "Radio41", "Hlučné Radio", "/index.php?id=4&styl="},
}};

// "http://" + the station host + the station's path + the theme in decimal.
std::string StationAddress(const Station& station, std::int32_t theme);

class TForm1 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit1.ui";
    static constexpr const char* LayoutName = "Form1";

    TForm1(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    Gtk::MenuBar* MainMenu1;
    Gtk::MenuItem* lang_001;
    Gtk::MenuItem* Vybrradia1;
    Gtk::MenuItem* Radio21;
    Gtk::MenuItem* Radio31;
    Gtk::MenuItem* Radio41;
    Gtk::MenuItem* lang_003;
    Gtk::MenuItem* lang_006;
    Gtk::MenuItem* lang_004;
    Gtk::MenuItem* lang_007;
    Gtk::MenuItem* lang_002;
    std::unique_ptr<TTrayIkona> TrayIkona1;
    Gtk::MenuItem* lang_008;
    Gtk::MenuItem* lang_009;
    Gtk::MenuItem* lang_005;
    std::unique_ptr<toolkit::TPopupMenu> PopupMenu1;
    Gtk::MenuItem* Maximaliyovat1;
    Gtk::MenuItem* Vypnout1;
    Gtk::Image* pozadi;
    std::unique_ptr<toolkit::TWebBrowser> WebBrowser1;

    void FormCreate();
    void lang_006Click();
    void Vybrradia1Click();
    void Radio21Click();
    void Radio31Click();
    void Radio41Click();
    void lang_007Click();
    void lang_004Click();
    void lang_002Click();
    void Vypnout1Click();
    void lang_009Click();
    void TrayIkona1Click();
    void Maximaliyovat1Click();

private:
    void OpenStation(const Station& station);
};

extern TForm1* Form1;

// The main window's menus, tray popup included, in the stored language.
void ApplyMainWindowLanguage();
