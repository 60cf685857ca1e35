/*
 * Checks the table of translated texts that TextSlots() supplies. One test walks the whole table
 * and checks its order, its counts per window, that no slot repeats and that no text is empty or
 * has a space at either end. The other looks up chosen slots by window and control and compares
 * their three texts, which stand in the order Czech, English, Slovak.
 */
#include "BuildConfig.h"
#include "Language.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns a pointer into the table itself, so the table must outlive the call. The result is null
// if no slot has both names, and callers have to check that before they read the texts.
const TextSlot* Find(const std::string& window, const std::string& control)
{
    for (const TextSlot& slot : TextSlots()) {
        if (slot.window == window && slot.control == control)
            return &slot;
    }
    return nullptr;
}

// The counts per window add up to the 34 of the name: 11 + 1 + 10 + 5 + 7.
TEST(LanguageTables, ThirtyFourSlotsWindowByWindowEachOnce)
{
    std::map<std::string, int> perWindow;
    std::vector<std::string> windowOrder;
    std::set<std::string> seen;
    std::string lastOfForm4;
    for (const TextSlot& slot : TextSlots()) {
        ++perWindow[slot.window];
        // A window is noted only where it differs from the slot before. If the slots of Form1 were
        // split into two runs, Form1 would appear twice and the order check would fail.
        if (windowOrder.empty() || windowOrder.back() != slot.window)
            windowOrder.push_back(slot.window);
        // Each Form4 slot overwrites the one before, so the last in table order remains.
        if (std::string(slot.window) == "Form4")
            lastOfForm4 = slot.control;
        // insert reports false for a pair of window and control that was already met.
        EXPECT_TRUE(seen.insert(std::string(slot.window) + "." + slot.control).second) << slot.control;
        for (const std::string& text : slot.texts) {
            // This has to end the test, because front() and back() are undefined on an empty
            // string.
            ASSERT_FALSE(text.empty()) << slot.control;
            EXPECT_TRUE(text.front() != ' ' && text.back() != ' ') << slot.control << ": \"" << text << "\"";
        }
    }
    EXPECT_EQ(perWindow, (std::map<std::string, int>{{"Form1", 11}, {"Form2", 1}, {"Form3", 10}, {"Form4", 5}, {"Form5", 7}}));
    EXPECT_EQ(windowOrder, (std::vector<std::string>{"Form1", "Form2", "Form3", "Form4", "Form5"}));
    EXPECT_EQ(lastOfForm4, "Form4") << "the update dialog's caption comes after its four lines";
}

// Texts where a slip would not show elsewhere: the five Czech texts that
// differ from their layout text, texts shared in two languages but not in
// the third, and the two texts built around addresses.
TEST(LanguageTables, TextsThatAreEasyToGetWrong)
{
    // Both names come from the build configuration, so the expected sentences below follow a
    // change made there.
    const std::string hosting = build::HostingServiceAddress;
    const std::string portal = build::PortalHostName;
    struct Case {
        const char* window;
        const char* control;
        std::string czech, english, slovak;
    } cases[] = {
        {"Form1", "lang_001", "Výběr rádia", "Select station", "Výber rádia"},
        {"Form1", "lang_008", "Přehrávač", "Player", "Prehrávač"},
        {"Form1", "Maximaliyovat1", "Zobrazit", "Show", "Zobraziť"},
        {"Form3", "lang_025", "Správce", "Admin", "Správca"},
        {"Form5", "GroupBox1", "Vzhled rádia", "Theme Station", "Vzhľad rádia"},
        {"Form1", "lang_002", "Nastavení", "Config", "Nastavenie"},
        {"Form5", "Form5", "Nastavení", "Config", "Nastavenia"},
        {"Form5", "GroupBox2", "Nastavení jazyka", "Laguage settings", "Nastavenia jazyka"},
        {"Form1", "lang_005", "Vypnout", "Exit", "Vypnúť"},
        {"Form1", "Vypnout1", "Vypnout", "Exit", "Vypnúť"},
        {"Form4", "lang_011", "provádí při každém spuštění programu. Pro správnou funkci",
         "the performed at each run. For the proper program and", "vzkonáva pri každom spustení programu. Pre správne"},
        {"Form3", "lang_022", "V tom případě doporučujeme využití služeb " + hosting + " a nebo",
         "In this case, we recommend the use of services " + hosting + " or",
         "V tom prípade odporúčame využiť služby " + hosting + " alebo"},
        {"Form3", "lang_023", "pokud chcete vysílat pod " + portal + " a mít své rádio také v tomto",
         "if you want to send " + portal + " below and keep your radio in this",
         "ak chcete vysielať pod " + portal + " a mať svoje rádio tiež v tomto"},
    };
    for (const Case& c : cases) {
        const TextSlot* slot = Find(c.window, c.control);
        // A missing slot ends the test here, before the null pointer would be used.
        ASSERT_NE(slot, nullptr) << c.window << "." << c.control;
        EXPECT_EQ(slot->texts[0], c.czech) << c.control;
        EXPECT_EQ(slot->texts[1], c.english) << c.control;
        EXPECT_EQ(slot->texts[2], c.slovak) << c.control;
    }
}

} // namespace
