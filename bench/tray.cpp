// Tray icon figures on the two kinds of tray the tests use: Debian's trayer
// (XEmbed) on the display, and a StatusNotifierWatcher on a private session
// bus. For each, over --runs cycles of one icon: the cost of the add call,
// the time until the tray shows the icon, from a press on it to a hidden
// window shown, and from the delete call until the tray no longer shows it.
// Then the menu that a StatusNotifierItem exports, over --runs interleaved
// rounds on one icon: a GetLayout round trip against its floor, a Ping of
// the same connection (with the per-round ratio), a caption change until the
// host hears of it (ItemsPropertiesUpdated), and the menu's Show until the
// hidden window is shown against its rival, the item's Activate.
// Run on a display of its own (xvfb-run). Prints a table; asserts nothing.
#include "Project1.h"
#include "TrayHosts.h"
#include "TrayIkonka.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/Native.h"
#include "toolkit/Menus.h"

#include <glib.h>
#include <gtkmm/menu.h>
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

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return Milliseconds(to - from);
}

// The menu figures on one icon with a two-item menu, as the main window has.
void MenuRounds(int runs, const toolkit::TIcon& picture, StatusNotifierWatcher& watcher)
{
    Gtk::Window window;
    window.set_title("Tray bench");
    Gtk::Menu menu;
    Gtk::MenuItem show("Show"), exit("Exit");
    menu.append(show);
    menu.append(exit);
    menu.show_all();
    show.signal_activate().connect([&window] {
        if (!window.get_visible())
            window.present();
    });
    std::unique_ptr<toolkit::TPopupMenu> popup = toolkit::TPopupMenu::ForMenu(toolkit::gtk::HandleOf(menu));
    auto icon = std::make_unique<TTrayIkona>();
    icon->SetIcon(&picture);
    icon->SetPopupMenu(popup.get());
    icon->OnClick = [&window](toolkit::TObject*) { window.present(); };
    icon->SetIconVisible(true);
    RunUntil([&] {
        auto items = watcher.Items();
        return items.size() == 1 && items.front().propertiesRead;
    });

    // One call and its answer, from the host's thread.
    auto call = [&](const std::string& method, const std::string& parameters, const std::string& interface) {
        watcher.ForgetMenuAnswers();
        watcher.CallMenu(method, parameters, 1, interface);
        RunUntil([&] { return !watcher.MenuAnswers().empty(); });
        auto answers = watcher.MenuAnswers();
        return answers.empty() ? StatusNotifierWatcher::MenuAnswer{} : answers.front();
    };
    auto first = call("GetLayout", "(0, -1, @as [])", "com.canonical.dbusmenu");
    MenuItems items = TopLevelItems(first.reply.get());
    if (items.size() != 2) {
        std::printf("%-8s %-34s %10s\n", "menu", "layout", "failed");
        return;
    }
    auto showWindowBy = [&](const std::function<void()> press) {
        window.hide();
        RunUntil([&] { return !window.get_mapped(); });
        gdk_display_sync(gdk_display_get_default());
        const auto pressed = Clock::now();
        press();
        RunUntil([&] { return window.get_mapped(); });
        return Milliseconds(Clock::now() - pressed);
    };

    std::vector<double> ping, layout, ratio, relabel, event, activate;
    for (int round = 0; round < runs; ++round) {
        auto pinged = call("Ping", "()", "org.freedesktop.DBus.Peer");
        auto laidOut = call("GetLayout", "(0, -1, @as [])", "com.canonical.dbusmenu");
        ping.push_back(Milliseconds(pinged.sent, pinged.answered));
        layout.push_back(Milliseconds(laidOut.sent, laidOut.answered));
        ratio.push_back(layout.back() / ping.back());

        const std::size_t signalsBefore = watcher.MenuSignals().size();
        const auto relabelled = Clock::now();
        toolkit::gtk::SetMenuCaption(show, round % 2 == 0 ? "Zobrazit" : "Show");
        double heard = RunUntil([&] {
            auto signals = watcher.MenuSignals();
            for (std::size_t i = signalsBefore; i < signals.size(); ++i)
                if (signals[i].name == "ItemsPropertiesUpdated")
                    return true;
            return false;
        });
        auto signals = watcher.MenuSignals();
        relabel.push_back(heard < 0 ? heard : Milliseconds(relabelled, signals.back().received));

        // The menu's Show and the item's Activate, in turns.
        const std::string click = "(" + std::to_string(items[0].first) + ", 'clicked', <0>, uint32 0)";
        auto byMenu = [&] { event.push_back(showWindowBy([&] { watcher.CallMenu("Event", click); })); };
        auto byActivate = [&] { activate.push_back(showWindowBy([&] { watcher.Press("Activate", 10, 10); })); };
        if (round % 2 == 0) {
            byMenu();
            byActivate();
        } else {
            byActivate();
            byMenu();
        }
    }
    Print("menu", "Ping round trip (floor)", ping);
    Print("menu", "GetLayout round trip", layout);
    Print("menu", "GetLayout / Ping per round (ratio)", ratio);
    Print("menu", "caption change to host told", relabel);
    Print("menu", "Activate to window shown (rival)", activate);
    Print("menu", "menu's Show to window shown", event);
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
        Print("SNI", "add call (host check on the bus)", figures.add);
        Print("SNI", "add to item registered and read", figures.shown);
        Print("SNI", "Activate to window shown", figures.press);
        Print("SNI", "delete to item gone", figures.gone);
        MenuRounds(runs, picture, watcher);
    }
    return 0;
}
