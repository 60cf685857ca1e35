// What reading the settings file costs with 10, 1 000 and 10 000 keys in it,
// against the floor of reading its bytes. Interleaved rounds; per-round
// ratios to the floor; min / median / max. Prints a table; asserts nothing.
//
//   build/bench/kalmeo-settings-read-bench [rounds]
//
// "first read": a fresh registry opens the program's key and reads theme.
// "start": a fresh registry answers the 15 look-ups one start makes (five
// times open the key, open-or-create it, read a value).
#include "platform/linux/FileRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Other keys, each with a value, and the program's key last.
std::string SettingsText(int keys)
{
    std::string text = "Windows Registry Editor Version 5.00\n";
    char line[128];
    for (int i = 1; i < keys; ++i) {
        std::snprintf(line, sizeof line, "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\k%05d]\n\"v\"=dword:%08x\n", i,
                      i);
        text += line;
    }
    return text + "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n\"theme\"=dword:00000001\n\"lang\"=dword:00000002\n";
}

// The floor: open the file and read every byte.
void ReadBytes(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

bool FirstRead(const fs::path& file)
{
    platform::FileRegistry registry([&] { return file; });
    const auto key = registry.OpenKey("Software\\Kalmeo_player");
    return key && key->QueryValue("theme", 4).status == platform::QueryStatus::Ok;
}

bool Start(const fs::path& file)
{
    platform::FileRegistry registry([&] { return file; });
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
        ok = registry.OpenKey("Software\\Kalmeo_player") != nullptr && ok;
        const auto key = registry.CreateKey("Software\\Kalmeo_player");
        ok = key && key->QueryValue(i % 2 ? "theme" : "lang", 4).status == platform::QueryStatus::Ok && ok;
    }
    return ok;
}

double Milliseconds(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    char folder[] = "/tmp/kalmeo-settings-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;

    std::printf("%d interleaved rounds; times in ms; ratios to the floor of the same round\n\n", rounds);
    std::printf("%6s %8s  %-12s %10s %10s %10s   %9s %9s %9s\n", "keys", "bytes", "measure", "min", "median", "max",
                "ratio min", "median", "max");
    bool ok = true;
    for (const int keys : {10, 1000, 10000}) {
        const fs::path file = fs::path(folder) / ("settings-" + std::to_string(keys) + ".reg");
        const std::string text = SettingsText(keys);
        std::ofstream(file, std::ios::binary) << text;
        ReadBytes(file); // warm the page cache
        ok = FirstRead(file) && ok;

        std::vector<double> floor, first, start, firstRatio, startRatio;
        for (int round = 0; round < rounds; ++round) {
            floor.push_back(Milliseconds([&] { ReadBytes(file); }));
            first.push_back(Milliseconds([&] { ok = FirstRead(file) && ok; }));
            start.push_back(Milliseconds([&] { ok = Start(file) && ok; }));
            firstRatio.push_back(first.back() / floor.back());
            startRatio.push_back(start.back() / floor.back());
        }
        const auto row = [&](const char* measure, const std::vector<double>& times, const std::vector<double>* ratios) {
            const Spread t = SpreadOf(times);
            std::printf("%6d %8zu  %-12s %10.3f %10.3f %10.3f", keys, text.size(), measure, t.min, t.median, t.max);
            if (ratios) {
                const Spread r = SpreadOf(*ratios);
                std::printf("   %9.1f %9.1f %9.1f", r.min, r.median, r.max);
            }
            std::printf("\n");
        };
        row("floor: bytes", floor, nullptr);
        row("first read", first, &firstRatio);
        row("start", start, &startRatio);
    }
    fs::remove_all(folder);
    if (!ok)
        std::printf("\nsome reads failed: the figures are not of a working store\n");
    return ok ? 0 : 1;
}
