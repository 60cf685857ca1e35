/*
 * Makes a logging shell script the default program for a set of URL schemes, then reads its log to
 * tell what was opened. The constructor writes script, desktop entry and defaults list, and only
 * then points the XDG variables at them. The variables belong to the whole process, so each change
 * is recorded and the destructor undoes it. Starts parses the log, and OpenedAddresses turns its
 * result into text that tests can compare.
 */
#include "FakeUrlHandler.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testing_support {
namespace {

constexpr const char* DesktopId = "kalmeo-test-opener.desktop";

std::filesystem::path LogPath(const std::filesystem::path& dir)
{
    return dir / "opened.log";
}

} // namespace

FakeUrlHandler::FakeUrlHandler(const TempConfigHome& home, std::vector<std::string> schemes, SystemHandlers system)
{
    const std::filesystem::path data = dir_.Path() / "data";
    const std::filesystem::path applications = data / "applications";
    std::filesystem::create_directories(applications);

    // One line per start: the argument count, then each argument after a tab,
    // written at once so that starts close together do not mix their lines.
    const std::filesystem::path script = dir_.Path() / "opener";
    WriteFile(script, "#!/bin/sh\n"
                      "line=$#\n"
                      "for argument in \"$@\"; do line=\"$line\t$argument\"; done\n"
                      "printf '%s\\n' \"$line\" >> '" + LogPath(dir_.Path()).string() + "'\n");
    // The script must be executable, as the desktop entry's Exec line starts it directly.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    std::string mimeTypes;
    std::string defaults = "[Default Applications]\n";
    // Each scheme goes into both files: "http" adds "x-scheme-handler/http;" to the entry's
    // MimeType and "x-scheme-handler/http=kalmeo-test-opener.desktop" to the defaults.
    for (const std::string& scheme : schemes) {
        mimeTypes += "x-scheme-handler/" + scheme + ";";
        defaults += "x-scheme-handler/" + scheme + "=" + DesktopId + "\n";
    }
    WriteFile(applications / DesktopId, "[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Kalmeo test opener\n"
                                        "Exec=" + script.string() + " %u\n"
                                        "MimeType=" + mimeTypes + "\n"
                                        "NoDisplay=true\n");
    WriteFile(home.Path() / "mimeapps.list", defaults);

    SetVariable("XDG_DATA_HOME", data.string());
    if (system == SystemHandlers::Hidden) {
        // One empty folder replaces both the data and the configuration folders, since defaults
        // for a scheme can be set in either.
        const std::filesystem::path empty = dir_.Path() / "system";
        std::filesystem::create_directories(empty);
        SetVariable("XDG_DATA_DIRS", empty.string());
        SetVariable("XDG_CONFIG_DIRS", empty.string());
    }
}

FakeUrlHandler::~FakeUrlHandler()
{
    // Newest first: if a variable was set twice, the value from before the first change is put
    // back last and stays.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value)
            setenv(it->name.c_str(), it->value->c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

void FakeUrlHandler::SetVariable(const std::string& name, const std::string& value)
{
    const char* previous = std::getenv(name.c_str());
    // Copies the old value before setenv can invalidate the pointer. No value means the variable
    // was unset, which is kept apart from set but empty.
    saved_.push_back({name, previous ? std::optional<std::string>(previous) : std::nullopt});
    setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::vector<std::string>> FakeUrlHandler::Starts() const
{
    std::vector<std::vector<std::string>> starts;
    std::istringstream log(ReadFile(LogPath(dir_.Path())));
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> fields;
        std::size_t begin = 0;
        while (true) {
            std::size_t tab = line.find('\t', begin);
            // At the last field tab is npos, and the huge length makes substr take the rest of the
            // line. "2\ta\tb" yields "2", "a", "b"; an empty argument stays as an empty field.
            fields.push_back(line.substr(begin, tab - begin));
            if (tab == std::string::npos)
                break;
            begin = tab + 1;
        }
        // A start without arguments logs just "0" and so leaves an empty list, which still counts
        // as a start.
        fields.erase(fields.begin()); // the count, which the fields repeat
        starts.push_back(std::move(fields));
    }
    return starts;
}

std::vector<std::string> FakeUrlHandler::OpenedAddresses() const
{
    std::vector<std::string> addresses;
    for (const std::vector<std::string>& arguments : Starts()) {
        if (arguments.size() == 1) {
            addresses.push_back(arguments.front());
            continue;
        }
        // Two arguments a and b show as "<2 arguments: [a] [b]>", so a wrong start appears in the
        // comparison instead of being dropped.
        std::string note = "<" + std::to_string(arguments.size()) + " arguments:";
        for (const std::string& argument : arguments)
            note += " [" + argument + "]";
        addresses.push_back(note + ">");
    }
    return addresses;
}

bool FakeUrlHandler::AnyHandlerFor(const std::string& scheme)
{
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (handler == nullptr)
        return false;
    // GIO hands the caller a reference to the handler, which has to be released here.
    g_object_unref(handler);
    return true;
}

} // namespace testing_support
