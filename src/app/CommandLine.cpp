#include "CommandLine.h"

#include "BuildConfig.h"

#include "platform/CommandLine.h"

std::optional<int> ReadCommandLine(int argc, char** argv)
{
    return platform::ReadCommandLine(argc, argv,
                                     {"Listens to the stations of the Kalmeo internet-radio portal.", build::Version});
}

void UseApplicationId()
{
    // The parser named the process after the executable; from here on the
    // application id names it. GTK takes the windows' class from it, the web
    // engine the desktop-entry name it announces.
    platform::SetProcessName(build::ApplicationId);
}
