// The six language routines on the real window layouts, loaded without the
// program's start-up: what they touch is named by control, so the dialogs'
// looks do not matter here.
#include "TestEnvironment.h"
#include "Windows.h"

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
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace testing_support;

namespace {

// Loads the five forms from their layouts and checks which texts each language routine changes and
// what it does when the stored language cannot be read. An entry ties a function to the forms it
// may touch; a list of one form marks it as a per-window routine. Two of the tests mark all slots,
// run the function, then compare its own forms with the expected texts and the others with the
// mark. The routines take no arguments: they reach the forms through the globals Form1 to Form5,
// which the fixture sets, and the language through the settings store.
struct Routine {
    const char* name;
    void (*run)();
    std::vector<std::string> windows;
};

const Routine Routines[] = {
    {"ApplyMainWindowLanguage", ApplyMainWindowLanguage, {"Form1"}},
    {"ApplyAboutLanguage", ApplyAboutLanguage, {"Form2"}},
    {"ApplyBroadcastHelpLanguage", ApplyBroadcastHelpLanguage, {"Form3"}},
    {"ApplyUpdateLanguage", ApplyUpdateLanguage, {"Form4"}},
    {"ApplySettingsLanguage", ApplySettingsLanguage, {"Form5"}},
    {"ApplyLanguageToAllForms", ApplyLanguageToAllForms, AllWindows},
};

// The five windows as their layouts make them; no creation handler runs.
class LanguageRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tray part and the application are set up before a form is loaded, and the globals
        // are filled before a routine can run.
        TrayIkonkaStartup();
        toolkit::Application->Initialize(KalmeoPlayerIdentity());
        form1_ = toolkit::TForm::Load<TForm1>();
        form2_ = toolkit::TForm::Load<TForm2>();
        form3_ = toolkit::TForm::Load<TForm3>();
        form4_ = toolkit::TForm::Load<TForm4>();
        form5_ = toolkit::TForm::Load<TForm5>();
        Form1 = form1_.get();
        Form2 = form2_.get();
        Form3 = form3_.get();
        Form4 = form4_.get();
        Form5 = form5_.get();
        // Taken before a routine has run, as the baseline for language numbers that have no texts.
        layoutTexts_ = ShownTexts();
    }
    void TearDown() override
    {
        // The globals are cleared first, so none of them points to a destroyed form while the
        // others are going. The tray part was started first and ends last.
        Form1 = nullptr;
        Form2 = nullptr;
        Form3 = nullptr;
        Form4 = nullptr;
        Form5 = nullptr;
        form1_.reset();
        form2_.reset();
        form3_.reset();
        form4_.reset();
        form5_.reset();
        TrayIkonkaShutdown();
    }

    void StoreLanguage(const std::string& dword)
    {
        // The digits are appended as given, so callers pass all eight of them.
        home_.WriteSettings("\"theme\"=dword:00000000\n\"lang\"=dword:" + dword);
    }

    // Captions that no language touches.
    static std::string FixedCaptions()
    {
        std::string captions;
        const std::pair<toolkit::TForm*, const char*> fixed[] = {
            {Form1, "Form1"},  {Form1, "Vybrradia1"}, {Form1, "Radio21"}, {Form1, "Radio31"}, {Form1, "Radio41"},
            {Form5, "LangB1"}, {Form5, "LangB2"},     {Form5, "LangB3"},  {Form5, "ttt"},
        };
        // The bar after each caption keeps empty ones visible: the last control, ttt, has no text,
        // so the result ends in two bars.
        for (const auto& [window, control] : fixed)
            captions += window->Caption(control) + "|";
        return captions;
    }

    TempConfigHome home_;
    std::vector<Glib::ustring> layoutTexts_;

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
};

TEST_F(LanguageRoutines, EachSetsExactlyItsWindowsSlotsInTheStoredLanguage)
{
    const std::string fixed = FixedCaptions();
    EXPECT_EQ(fixed, "Kalmeo Player|Midnight Groove Radio|Radio Kvelton|Radio Sorbet|Hlučné Radio|"
                     "czech.lang|english.lang|slovakia.lang||");
    const char* const dwords[] = {"00000000", "00000001", "00000002"};
    for (std::int32_t language = 0; language < 3; ++language) {
        StoreLanguage(dwords[language]);
        for (const Routine& routine : Routines) {
            // Wipes out what the routine before has set. Otherwise a slot that this one misses
            // could still show the right text.
            MarkSlots(AllWindows);
            routine.run();
            // Both helpers name the slots that are off, so an empty sum means that the routine's
            // own slots are right and the others are untouched.
            EXPECT_EQ(SlotsNotIn(language, routine.windows) + SlotsNotMarked(OtherWindows(routine.windows)), "")
                << routine.name << ", language " << language;
            EXPECT_EQ(FixedCaptions(), fixed) << routine.name;
        }
    }
}

TEST_F(LanguageRoutines, NumbersWithoutTextsChangeNothing)
{
    // Where the layout's text is not the Czech one, so keeping it shows.
    const std::pair<const char*, const char*> layoutOnly[][2] = {
        {{"Form1", "lang_001"}, {"Vyběr radia", "Výběr rádia"}},
        {{"Form1", "lang_008"}, {"Player", "Přehrávač"}},
        {{"Form1", "Maximaliyovat1"}, {"Obnovit", "Zobrazit"}},
        {{"Form3", "lang_025"}, {"Správce:", "Správce"}},
        {{"Form5", "GroupBox1"}, {"Vzhled radia", "Vzhled rádia"}},
    };
    // The languages end at 2, so 3 is the first number past them; ffffffff is -1 when read as a
    // signed number.
    for (const char* dword : {"00000003", "00000007", "ffffffff"}) {
        StoreLanguage(dword);
        for (const Routine& routine : Routines) {
            routine.run();
            EXPECT_EQ(ShownTexts(), layoutTexts_) << routine.name << " with lang " << dword;
        }
    }
    for (const auto& [slot, texts] : layoutOnly)
        EXPECT_EQ(WindowNamed(slot.first)->Caption(slot.second), texts.first) << slot.second;

    // The counter-check: with 0 stored the same slots do change, so they were kept above because
    // of the number and not because the routines pass them over.
    StoreLanguage("00000000");
    ApplyLanguageToAllForms();
    for (const auto& [slot, texts] : layoutOnly)
        EXPECT_EQ(WindowNamed(slot.first)->Caption(slot.second), texts.second) << slot.second;
}

// The per-window routines ensure the settings and take Czech when the key
// is unavailable; the all-windows routine does neither. Otherwise alike.
TEST_F(LanguageRoutines, PerWindowAndAllWindowsDifferOnlyInHowTheyReadTheLanguage)
{
    // Both expected results are either "Czech" or the message of the exception. `prepare` is a
    // std::function because some of the lambdas capture the fixture.
    struct Case {
        const char* settings;
        std::function<void()> prepare;
        const char* perWindow; // what a one-window routine comes to
        const char* allWindows;
    } cases[] = {
        {"no settings key", [] {}, "Czech", "Failed to get data for 'lang'"},
        {"key unavailable",
         [&] {
             // The configuration folder lies below a file: no key can be created.
             WriteFile(home_.Path() / "blocker", "a file, not a folder");
             setenv("XDG_CONFIG_HOME", (home_.Path() / "blocker" / "config").c_str(), 1);
         },
         "Czech", "Failed to get data for 'lang'"},
        {"key without lang", [&] { home_.WriteSettings("\"theme\"=dword:00000001"); },
         "Failed to get data for 'lang'", "Failed to get data for 'lang'"},
        {"lang not a number", [&] { home_.WriteSettings("\"theme\"=dword:00000001\n\"lang\"=\"1\""); },
         "Invalid data type for 'lang'", "Invalid data type for 'lang'"},
    };
    for (const Case& c : cases) {
        for (const Routine& routine : Routines) {
            // Each run starts with an empty folder, since the routine before may have created the
            // key. The variable is set again because one case points it elsewhere.
            std::filesystem::remove_all(home_.Path());
            std::filesystem::create_directories(home_.Path());
            setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
            c.prepare();
            MarkSlots(AllWindows);
            std::string outcome;
            try {
                routine.run();
                std::string wrong = SlotsNotIn(0, routine.windows) + SlotsNotMarked(OtherWindows(routine.windows));
                // A mismatch puts the names of the wrong slots into the outcome, so the comparison
                // below prints them.
                outcome = wrong.empty() ? "Czech" : wrong;
            } catch (const toolkit::Exception& error) {
                outcome = error.what();
                // The marks must all still be there: a routine has to read the language before it
                // sets its first text.
                EXPECT_EQ(SlotsNotMarked(AllWindows), "") << routine.name << ": no slot changes before the error";
            }
            const bool perWindow = routine.windows.size() == 1;
            EXPECT_EQ(outcome, perWindow ? c.perWindow : c.allWindows) << routine.name << ", " << c.settings;
            // Turned into a std::string because comparing two character pointers would compare
            // addresses, not text.
            if (std::string(c.settings) == "no settings key") {
                // Ensuring creates the key with its defaults; a bare read creates it empty.
                const std::string values = "\"theme\"=dword:00000000\n\"lang\"=dword:00000000\n";
                // Comparing with perWindow checks both sides: a per-window routine must leave the
                // defaults behind, and the all-windows routine must not.
                EXPECT_EQ(home_.ReadSettings().ends_with(values), perWindow) << routine.name;
            }
        }
    }
}

} // namespace
