#pragma once

#include "platform/Http.h"
#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <memory>
#include <string>

// Update dialog. Its creation runs the update check.
class TForm4 : public toolkit::TForm {
public:
    TForm4();

    toolkit::TLabel* lang_010;
    toolkit::TLabel* lang_011;
    toolkit::TLabel* lang_012;
    toolkit::TLabel* lang_013;
    toolkit::TImage* Image1;

    void FormCreate(toolkit::TObject* Sender);
};

extern TForm4* Form4;

// The update dialog's texts and caption in the stored language.
void ApplyUpdateLanguage();

// Fetches `address` over HTTP and stores the response body, byte for byte, in
// the file at `filePath`, created afresh. Network failures are not reported:
// the file then holds what arrived, possibly nothing; a transfer given up at
// one of the limits leaves it empty. File failures raise toolkit::Exception
// with the run-time library's text. Always true.
bool DownloadUrlToFile(const std::string& address, const std::string& filePath,
                       const platform::HttpLimits& limits = platform::HttpLimits{});

// Sends the update check's request now, for Form4's creation to take its
// reply; kept for the program's run.
std::unique_ptr<platform::HttpPrefetch> SendUpdateRequestAhead();

// "http://" + the update host + "/update_player.php?ver=2.1".
std::string UpdateRequestAddress();

// The folder for the temporary file (UpdateTemporaryFolder: the executable's,
// or the user's cache folder for the installed copy) + "updateplayer.tmp".
std::string UpdateTemporaryFilePath();

// The notice shown when a newer version is announced; Czech in every language.
std::string UpdateNotice();
