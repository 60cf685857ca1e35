// What relabelling costs: the five windows loaded from their layouts, then
// timed loops of the language routines and of the settings dialog's show
// handler. Needs a display (run under xvfb-run). Prints a table; asserts
// nothing.
#include "Language.h"
#include "Project1.h"
#include "SettingsStore.h"
#include "TrayIkonka.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/Native.h"

#include <gtkmm/radiobutton.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median;
    double p95;
};

// Passes the round's index to the callback so that it can vary its input. Needs at least one run,
// since the figures are picked from the sorted samples by index.
Figures Time(int runs, const std::function<void(int)>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // For 300 runs these are the sorted samples 150 and 285; for a single run both are sample 0.
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

void Print(const char* what, int runs, Figures f)
{
    std::printf("%-52s %6d %10.3f %10.3f\n", what, runs, f.median, f.p95);
}

} // namespace

int main()
{
    char folder[] = "/tmp/kalmeo-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    // Set before anything starts up, so that code which finds its configuration folder through
    // this variable uses the scratch folder and not the user's own.
    setenv("XDG_CONFIG_HOME", folder, 1);

    TrayIkonkaStartup();
    toolkit::Application->Initialize(KalmeoPlayerIdentity());
    auto form1 = toolkit::TForm::Load<TForm1>();
    auto form2 = toolkit::TForm::Load<TForm2>();
    auto form3 = toolkit::TForm::Load<TForm3>();
    auto form4 = toolkit::TForm::Load<TForm4>();
    auto form5 = toolkit::TForm::Load<TForm5>();
    // The unique_ptrs own the forms; the globals only point at them. The language routines timed
    // below take no form as an argument, so the globals are filled in first.
    Form1 = form1.get();
    Form2 = form2.get();
    Form3 = form3.get();
    Form4 = form4.get();
    Form5 = form5.get();
    EnsureSettings();

    const int runs = 300;
    std::printf("%-52s %6s %10s %10s\n", "", "runs", "median ms", "p95 ms");
    Print("WriteSetting(lang)", runs, Time(runs, [](int i) { WriteSetting("lang", i % 3); }));
    // The value runs 0, 1, 2 and round again, so each write differs from the one before. That
    // holds across the loops too: the previous one ends on 299 % 3 = 2 and this one starts with 0.
    Print("ApplyLanguageToAllForms, 34 slots, language changing", runs, Time(runs, [](int i) {
        WriteSetting("lang", i % 3);
        ApplyLanguageToAllForms();
    }));
    // Stored outside the timed code, so that the next two loops measure relabelling alone, with no
    // write and no change of language.
    WriteSetting("lang", 1);
    Print("ApplyLanguageToAllForms, 34 slots, same language", runs, Time(runs, [](int) { ApplyLanguageToAllForms(); }));
    Print("ApplyMainWindowLanguage, 11 menu items", runs, Time(runs, [](int) { ApplyMainWindowLanguage(); }));
    // Clicks the GTK button itself, so the time includes signal delivery. The buttons take turns
    // because a radio button that is already active would not change state.
    Print("language button click (store, relabel five windows)", runs, Time(runs, [](int i) {
        toolkit::TRadioButton* buttons[] = {Form5->LangB1, Form5->LangB2, Form5->LangB3};
        toolkit::gtk::WidgetOf<Gtk::RadioButton>(*buttons[i % 3]).clicked();
    }));
    // Has to come before the repeated measurement, as only one call can be the first; its median
    // and p95 are the same sample.
    Print("first FormShow (two writes, five windows relabelled)", 1, Time(1, [](int) { Form5->FormShow(Form5); }));
    Print("later FormShow (nothing to store)", runs, Time(runs, [](int) { Form5->FormShow(Form5); }));

    // Cleared while the forms still exist: they are destroyed when main returns, and the globals
    // would otherwise dangle during that teardown.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    std::filesystem::remove_all(folder);
    return 0;
}
