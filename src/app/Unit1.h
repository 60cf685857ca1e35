/*
 * Declares the main window, with its menus, tray icon and web browser control, and the table of
 * radio stations. A table entry ties a menu item's name to a caption and an unfinished address,
 * which StationAddress completes with the host and a theme number. CurrentTheme is shared program
 * state: the settings dialog's theme handlers assign it.
 */
#pragma once

#include "TrayIkonka.h"

#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Menus.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/WebBrowser.h"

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
    // Ends in "styl=" so that the theme number can follow directly: station 2 with theme 1 gives
    // "/index.php?id=2&styl=1".
    const char* addressPath; // path and query up to the theme number
};

// The id is repeated inside the address path and the menu item's name matches a TForm1 field, so
// an edited row must keep them in step. A fifth row needs the size raised to 5; a row removed
// without lowering the size leaves an entry with null pointers.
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
    TForm1();

    toolkit::TMainMenu* MainMenu1;
    toolkit::TMenuItem* lang_001;
    toolkit::TMenuItem* Vybrradia1;
    toolkit::TMenuItem* Radio21;
    toolkit::TMenuItem* Radio31;
    toolkit::TMenuItem* Radio41;
    toolkit::TMenuItem* lang_003;
    toolkit::TMenuItem* lang_006;
    toolkit::TMenuItem* lang_004;
    toolkit::TMenuItem* lang_007;
    toolkit::TMenuItem* lang_002;
    // Owned by the form through the unique_ptr, and destroyed before the TForm base is.
    std::unique_ptr<TTrayIkona> TrayIkona1;
    toolkit::TMenuItem* lang_008;
    toolkit::TMenuItem* lang_009;
    toolkit::TMenuItem* lang_005;
    toolkit::TPopupMenu* PopupMenu1;
    toolkit::TMenuItem* Maximaliyovat1;
    toolkit::TMenuItem* Vypnout1;
    toolkit::TImage* pozadi;
    toolkit::TWebBrowser* WebBrowser1;

    void FormCreate(toolkit::TObject* Sender);
    void lang_006Click(toolkit::TObject* Sender);
    void Vybrradia1Click(toolkit::TObject* Sender);
    void Radio21Click(toolkit::TObject* Sender);
    void Radio31Click(toolkit::TObject* Sender);
    void Radio41Click(toolkit::TObject* Sender);
    void lang_007Click(toolkit::TObject* Sender);
    void lang_004Click(toolkit::TObject* Sender);
    void lang_002Click(toolkit::TObject* Sender);
    void Vypnout1Click(toolkit::TObject* Sender);
    void lang_009Click(toolkit::TObject* Sender);
    void TrayIkona1Click(toolkit::TObject* Sender);
    void Maximaliyovat1Click(toolkit::TObject* Sender);

private:
    void OpenStation(const Station& station);
};

extern TForm1* Form1;

// The main window's menus, tray popup included, in the stored language.
void ApplyMainWindowLanguage();
