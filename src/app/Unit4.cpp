/*
 * Runs the update check as part of creating the update dialog. FormCreate hides the form, sets its
 * language, downloads the server's reply into a temporary file, reads that as an INI file and
 * shows a notice if it announces a new version. SendUpdateRequestAhead can start the request
 * earlier, with the same agent and address. The temporary file is removed when the check ends.
 */
#include "Unit4.h"

#include "BuildConfig.h"
#include "Language.h"
#include "UpdateTemporaryFolder.h"

#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "toolkit/Application.h"
#include "toolkit/IniFile.h"
#include "toolkit/RawFile.h"

#include <cstdint>
#include <memory>

TForm4* Form4 = nullptr;

namespace {

// Removes the update reply however the check ends.
class TemporaryFileRemoval {
public:
    explicit TemporaryFileRemoval(std::string path) : path_(std::move(path)) {}
    ~TemporaryFileRemoval() { platform::RemoveFile(path_); }
    // A copy would remove the same path a second time, so copying is ruled out.
    TemporaryFileRemoval(const TemporaryFileRemoval&) = delete;
    TemporaryFileRemoval& operator=(const TemporaryFileRemoval&) = delete;

private:
    std::string path_;
};

// The executable's file name, without its folder.
std::string Agent()
{
    return platform::Utf8FromPath(platform::PathFromUtf8(platform::ExecutablePath()).filename());
}

} // namespace

TForm4::TForm4()
    : TForm("Unit4.ui", "Form4", toolkit::TLayoutBuild::OnFirstUse),
      lang_010(Control<toolkit::TLabel>("lang_010")),
      lang_011(Control<toolkit::TLabel>("lang_011")),
      lang_012(Control<toolkit::TLabel>("lang_012")),
      lang_013(Control<toolkit::TLabel>("lang_013")),
      Image1(Control<toolkit::TImage>("Image1"))
{
    SetStoredPosition(193, 369);
    OnCreate = Handler(&TForm4::FormCreate);
}

std::unique_ptr<platform::HttpPrefetch> SendUpdateRequestAhead()
{
    return platform::PrefetchUrl(Agent(), UpdateRequestAddress());
}

std::string UpdateRequestAddress()
{
    return std::string("http://") + build::PortalHost + "/update_player.php?ver=2.1";
}

std::string UpdateTemporaryFilePath()
{
    return platform::Utf8FromPath(UpdateTemporaryFolder() / "updateplayer.tmp");
}

std::string UpdateNotice()
{
    return std::string("K dispozici je nová verze přehrávače. Prosím stahujte zde: ") + build::DownloadPageAddress +
           " záložka portfolio.";
}

void TForm4::FormCreate(toolkit::TObject*)
{
    Form4->SetVisible(false);
    ApplyUpdateLanguage();

    const std::string address = UpdateRequestAddress();
    const std::string temporaryFile = UpdateTemporaryFilePath();
    // Declared before the download so that an exception from it also removes the file. The INI
    // reader lives in the inner block and is gone by the time the removal runs.
    TemporaryFileRemoval removal(temporaryFile);
    if (DownloadUrlToFile(address, temporaryFile)) {
        toolkit::TIniFile reply(temporaryFile);
        // The download returns true even after a network failure, so the decision rests on the
        // file: a reply without this key counts as no new version.
        if (reply.ReadBool("verze", "nova", false))
            toolkit::Application->ShowMessage(UpdateNotice());
    }
}

bool DownloadUrlToFile(const std::string& address, const std::string& filePath, const platform::HttpLimits& limits)
{
    std::uint8_t buffer[1024];
    std::uint32_t bytesRead = 0;
    const std::string agent = Agent();

    // Released in reverse order, also when an error passes: the file, then
    // the address, then the client.
    std::unique_ptr<platform::HttpSession> client = platform::OpenHttpSession(agent, limits);
    std::unique_ptr<platform::HttpResponse> url = client->OpenUrl(address);
    toolkit::RawFile file;
    file.Create(filePath);
    // Reads up to 1024 bytes a turn until a read gives 0. With full reads, a 2500-byte reply comes
    // as 1024, 1024, 452 and 0.
    do {
        bytesRead = url->Read(buffer, sizeof buffer);
        file.Write(buffer, bytesRead);
    } while (bytesRead != 0);
    file.Close();
    if (url->Abandoned()) { // too slow or too long: part of a reply is no reply
        // Creating the file again drops the partial content, so FormCreate finds no key and shows
        // no notice.
        file.Create(filePath);
        file.Close();
    }
    return true;
}

void ApplyUpdateLanguage()
{
    ApplyLanguage({Form4}, LanguageRead::EnsuredWithCzechFallback);
}
