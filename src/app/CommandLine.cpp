#include "CommandLine.h"

#include "BuildConfig.h"

#include <glib.h>

#include <clocale>
#include <cstdio>

namespace {

constexpr int UsageError = 2;

void PrintUsage(GOptionContext* context, std::FILE* stream)
{
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::fputs(help, stream);
    g_free(help);
}

} // namespace

std::optional<int> ReadCommandLine(int argc, char** argv)
{
    // The locale GTK would set anyway, so that the help reads in the
    // user's language and character set.
    std::setlocale(LC_ALL, "");

    gboolean showVersion = FALSE;
    GOptionEntry entries[] = {
        {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &showVersion, "Show the program's version and exit",
         nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

    GOptionContext* context = g_option_context_new(nullptr);
    g_option_context_set_summary(context, "Listens to the stations of the Kalmeo internet-radio portal.");
    g_option_context_add_main_entries(context, entries, nullptr);

    std::optional<int> exitCode;
    GError* error = nullptr;
    // --help is printed by the parser itself, which then exits with 0.
    if (!g_option_context_parse(context, &argc, &argv, &error)) {
        std::fprintf(stderr, "%s: %s\n\n", g_get_prgname(), error->message);
        g_error_free(error);
        PrintUsage(context, stderr);
        exitCode = UsageError;
    } else if (argc > 1) {
        std::fprintf(stderr, "%s: unexpected argument \"%s\"; the program takes none\n\n", g_get_prgname(), argv[1]);
        PrintUsage(context, stderr);
        exitCode = UsageError;
    } else if (showVersion) {
        std::printf("%s %s\n", g_get_prgname(), build::Version);
        exitCode = 0;
    }
    g_option_context_free(context);
    return exitCode;
}

void UseApplicationId()
{
    // The parser named the process after the executable; from here on the
    // application id names it. GTK takes the windows' class from it, the web
    // engine the desktop-entry name it announces.
    g_set_prgname(build::ApplicationId);
}
