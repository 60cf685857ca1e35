// Runs the start-up's update check once, as Form4's creation does after the
// window system is up, and prints how long it took in milliseconds and
// whether a newer version was announced. With --ahead the request is sent
// as the program sends it, at the process's start, and the figure is the
// wait left at the check.
#include "Unit4.h"

#include "platform/Files.h"
#include "toolkit/IniFile.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::unique_ptr<platform::HttpPrefetch> ahead;
    if (argc > 1 && std::strcmp(argv[1], "--ahead") == 0)
        ahead = SendUpdateRequestAhead();
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    const std::string address = UpdateRequestAddress();
    const std::string temporaryFile = UpdateTemporaryFilePath();
    bool newer = false;
    if (DownloadUrlToFile(address, temporaryFile))
        newer = toolkit::TIniFile(temporaryFile).ReadBool("verze", "nova", false);
    platform::RemoveFile(temporaryFile);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.2f %d\n", took.count(), newer ? 1 : 0);
    return 0;
}
