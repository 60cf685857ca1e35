#pragma once

#include "toolkit/Form.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>

// Update dialog. Its creation runs the update check.
class TForm4 : public toolkit::TForm {
public:
    static constexpr const char* LayoutResource = "/org/kalmeo/player/Unit4.ui";
    static constexpr const char* LayoutName = "Form4";

    TForm4(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout);

    Gtk::Label* lang_010;
    Gtk::Label* lang_011;
    Gtk::Label* lang_012;
    Gtk::Label* lang_013;
    Gtk::Image* Image1;

    void FormCreate();
};

extern TForm4* Form4;

// The update dialog's texts and caption in the stored language.
void ApplyUpdateLanguage();

// Fetches `address` over HTTP and stores the response body, byte for byte, in
// the file at `filePath`, created afresh. Network failures are not reported:
// the file then holds what arrived, possibly nothing. File failures raise
// toolkit::Exception with the run-time library's text. Always true.
bool DownloadUrlToFile(const std::string& address, const std::string& filePath);

// "http://" + the update host + "/update_player.php?ver=2.1".
std::string UpdateRequestAddress();

// The folder for the temporary file (UpdateTemporaryFolder: the executable's,
// or the user's cache folder for the installed copy) + "updateplayer.tmp".
std::string UpdateTemporaryFilePath();

// The notice shown when a newer version is announced; Czech in every language.
std::string UpdateNotice();
