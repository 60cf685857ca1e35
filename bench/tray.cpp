// Tray icon figures on the two kinds of tray the tests use: Debian's trayer
// (XEmbed) on the display, and a StatusNotifierWatcher on a private session
// bus. For each, over --runs cycles of one icon: the cost of the add call,
// the time until the tray shows the icon, from a press on it to a hidden
// window shown, and from the delete call until the tray no longer shows it.
// Run on a display of its own (xvfb-run). Prints a table; asserts nothing.
#include "Project1.h"
#include "TrayHosts.h"
#include "TrayIkonka.h"

#include "toolkit/Application.h"

#include <glib.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Turns the loop until `done`; the time it took, or a negative number after 10 s.
double RunUntil(const std::function<bool()>& done)
{
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > std::chrono::seconds(10))
            return -1;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(500);
    }
    return Milliseconds(Clock::now() - start);
}

struct Figures {
    std::vector<double> add, shown, press, gone;
};

void Print(const char* tray, const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty() || values.front() < 0) {
        std::printf("%-8s %-34s %10s\n", tray, what, "failed");
        return;
    }
    std::printf("%-8s %-34s %10.2f %10.2f %10.2f\n", tray, what, values[values.size() / 2], values.front(),
                values.back());
}

// One cycle: add, wait until shown, hide a window and press to bring it
// back, delete, wait until gone.
void Cycle(Figures& figures, const toolkit::TIcon& picture, const std::function<bool()>& trayShowsIcon,
           const std::function<void()>& press)
{
    Gtk::Window window;
    window.set_title("Tray bench");
    auto icon = std::make_unique<TTrayIkona>();
    icon->SetIcon(&picture);
    icon->OnClick = [&window](toolkit::TObject*) { window.present(); };

    const auto before = Clock::now();
    icon->SetIconVisible(true);
    figures.add.push_back(Milliseconds(Clock::now() - before));
    double shown = RunUntil([&] { return icon->IconOnScreen() && trayShowsIcon(); });
    figures.shown.push_back(shown < 0 ? shown : shown + figures.add.back());

    window.hide();
    RunUntil([&] { return !window.get_mapped(); });
    gdk_display_sync(gdk_display_get_default());
    press();
    figures.press.push_back(RunUntil([&] { return window.get_mapped(); }));

    const auto deleting = Clock::now();
    icon.reset();
    double gone = RunUntil([&] { return !trayShowsIcon(); });
    figures.gone.push_back(gone < 0 ? gone : Milliseconds(Clock::now() - deleting));
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    TempConfigHome home;
    TrayIkonkaStartup();
    toolkit::Application->Initialize(KalmeoPlayerIdentity());
    toolkit::Application->SetTitle("Kalmeo Player");
    const toolkit::TIcon picture = toolkit::TIcon::FromResource("icon.png");

    std::printf("%d cycles; milliseconds: median, min, max\n", runs);
    std::printf("%-8s %-34s %10s %10s %10s\n", "tray", "figure", "median", "min", "max");
    {
        PrivateSessionBus noBus(false);
        XEmbedTray tray;
        Figures figures;
        for (int i = 0; i < runs; ++i)
            Cycle(figures, picture, [&] { return tray.Icons().size() == 1; }, [&] {
                EmbeddedIcon icon = tray.Icons().front();
                ClickAt(icon.CenterX(), icon.CenterY(), 1);
            });
        Print("XEmbed", "add call", figures.add);
        Print("XEmbed", "add to icon in the tray", figures.shown);
        Print("XEmbed", "left press to window shown", figures.press);
        Print("XEmbed", "delete to icon gone", figures.gone);
    }
    {
        PrivateSessionBus bus;
        StatusNotifierWatcher watcher(bus.Address());
        Figures figures;
        for (int i = 0; i < runs; ++i)
            Cycle(figures, picture, [&] {
                auto items = watcher.Items();
                return items.size() == 1 && items.front().propertiesRead;
            }, [&] { watcher.Press("Activate", 10, 10); });
        Print("SNI", "add call (bus connect, host check)", figures.add);
        Print("SNI", "add to item registered and read", figures.shown);
        Print("SNI", "Activate to window shown", figures.press);
        Print("SNI", "delete to item gone", figures.gone);
    }
    return 0;
}
