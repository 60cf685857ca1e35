/*
 * Holds the captions of the five windows in three languages and puts the stored language's set on
 * them. TextSlots is the one table; SlotText looks up a single entry, and ApplyLanguage walks the
 * whole table for each window it is given. StoredLanguage turns the settings value "lang" into the
 * number that indexes a slot's texts, and the caller chooses how an unavailable settings key
 * counts. ApplyLanguage checks its windows and reads the setting before its first change, so a
 * null window or a failed read leaves the captions as they were.
 */
#include "Language.h"

#include "BuildConfig.h"
#include "SettingsStore.h"

#include "toolkit/BrowserRecovery.h"
#include "toolkit/Form.h"

#include <cstring>
#include <stdexcept>

// The table is built on the first call and lives as long as the program, so the references handed
// out here and by SlotText stay valid. A text's position is its language number: the order must
// agree with the stored "lang" and with toolkitLanguages in ApplyLanguage. A slot given fewer than
// three texts still compiles and has empty strings for the rest. The texts of lang_022 and
// lang_023 are joined from build constants, so the slots own strings and do not just point to
// literals.
const std::vector<TextSlot>& TextSlots()
{
    // Czech, English, Slovak. Until a language is applied a window shows its
    // layout's texts: the Czech ones, but for five slots whose layout text
    // differs ("Vyběr radia", "Player", "Obnovit", "Správce:", "Vzhled radia").
    static const std::vector<TextSlot> slots{
        // Main window: the menu bar and the tray popup (Vypnout1, Maximaliyovat1).
        {"Form1", "lang_001", {"Výběr rádia",
                               "Select station",
                               "Výber rádia"}},
        {"Form1", "lang_002", {"Nastavení",
                               "Config",
                               "Nastavenie"}},
        {"Form1", "lang_003", {"Nápověda",
                               "Help",
                               "Pomoc"}},
        {"Form1", "lang_004", {"Aktualizace",
                               "Updates",
                               "Aktualizácia"}},
        {"Form1", "lang_005", {"Vypnout",
                               "Exit",
                               "Vypnúť"}},
        {"Form1", "lang_006", {"O programu",
                               "About",
                               "O programe"}},
        {"Form1", "lang_007", {"Chci vysílat, jak?",
                               "I want to send, how?",
                               "Chcem vysielať, ako?"}},
        {"Form1", "lang_008", {"Přehrávač",
                               "Player",
                               "Prehrávač"}},
        {"Form1", "lang_009", {"Skrýt",
                               "Hide",
                               "Skryť"}},
        {"Form1", "Vypnout1", {"Vypnout",
                               "Exit",
                               "Vypnúť"}},
        {"Form1", "Maximaliyovat1", {"Zobrazit",
                                     "Show",
                                     "Zobraziť"}},
        // About dialog.
        {"Form2", "Form2", {"O programu",
                            "About",
                            "O programe"}},
        // Broadcasting-help dialog.
        {"Form3", "Form3", {"Chcete také vysílat?",
                            "To the broadcast?",
                            "Chcete tiež vysielať?"}},
        {"Form3", "lang_017", {"Chci se přidat do jednoho z radií.",
                               "I want to add one of the radio.",
                               "Chcem sa pridať do jedného z radií."}},
        {"Form3", "lang_018", {"V tomto případě vám můžeme poradit jen jednu věc a tou je aby,",
                               "In this case we can only advise one thing and that is that,",
                               "V tomto prípade vám môžeme poradit len jednu vec a tou je aby,"}},
        {"Form3", "lang_019", {"jste kontaktovali vlastníky jednotlivých radií. Od nich se až dozvíte zda",
                               "contacting the owners of each radio. They are to learn whether",
                               "ste kontaktovali vlastníkov jednotlivých radií. Od nich se dozviete či"}},
        {"Form3", "lang_020", {"je možné se přidat do jednotlivých vysílání nebo ne.",
                               "can be added to each broadcast or not.",
                               "je možné sa pridať do jednotlivých vysielaní alebo nie."}},
        {"Form3", "lang_021", {"Chci si založit vlastní radio a vysilat.",
                               "I want to set up their own radio and broadcast.",
                               "Chcem si založiť vlastné rádio a vysielať."}},
        {"Form3", "lang_022", {std::string("V tom případě doporučujeme využití služeb ") + build::HostingServiceAddress + " a nebo",
                               std::string("In this case, we recommend the use of services ") + build::HostingServiceAddress + " or",
                               std::string("V tom prípade odporúčame využiť služby ") + build::HostingServiceAddress + " alebo"}},
        {"Form3", "lang_023", {std::string("pokud chcete vysílat pod ") + build::PortalHostName + " a mít své rádio také v tomto",
                               std::string("if you want to send ") + build::PortalHostName + " below and keep your radio in this",
                               std::string("ak chcete vysielať pod ") + build::PortalHostName + " a mať svoje rádio tiež v tomto"}},
        {"Form3", "lang_024", {"přehrávači tak doporučujeme kontaktovat správce.",
                               "player so we suggest you contact the administrator.",
                               "prehrávači tak odporúčame kontaktovat správcu."}},
        {"Form3", "lang_025", {"Správce",
                               "Admin",
                               "Správca"}},
        // Update dialog: four lines of one paragraph, then the caption.
        {"Form4", "lang_010", {"Váš program jede na poslední známé verzi. Aktualizace se",
                               "Your program goes to the last known version. Updating",
                               "Váš program ide na poslednej známej verzii. Aktualizácia sa"}},
        {"Form4", "lang_011", {"provádí při každém spuštění programu. Pro správnou funkci",
                               "the performed at each run. For the proper program and",
                               "vzkonáva pri každom spustení programu. Pre správne"}},
        {"Form4", "lang_012", {"programu a aktualizací je potřeba mít spuštěné připojení k",
                               "update it is necessary to have a running connection to the",
                               "fungovanie programu a aktualizácií je potrebne mať"}},
        {"Form4", "lang_013", {"internetu.",
                               "Internet.",
                               "spustené pripojenie na internet."}},
        {"Form4", "Form4", {"Aktualizace",
                            "Updates",
                            "Aktualizácia"}},
        // Settings dialog; the language buttons keep their captions.
        {"Form5", "Form5", {"Nastavení",
                            "Config",
                            "Nastavenia"}},
        {"Form5", "tecka_1", {"Vzhled 1",
                              "Theme 1",
                              "Vzhľad 1"}},
        {"Form5", "tecka_2", {"Vzhled 2",
                              "Theme 2",
                              "Vzhľad 2"}},
        {"Form5", "tecka_3", {"Vzhled 3",
                              "Theme 3",
                              "Vzhľad 3"}},
        {"Form5", "GroupBox1", {"Vzhled rádia",
                                "Theme Station",
                                "Vzhľad rádia"}},
        {"Form5", "lang_031", {"Zde si můžete nastavit vzhled přehrávaných radií.",
                               "You can here setup themes station",
                               "Tu si môžete nastavit vzhľad prehrávaných radií."}},
        {"Form5", "GroupBox2", {"Nastavení jazyka",
                                "Laguage settings",
                                "Nastavenia jazyka"}},
    };
    return slots;
}

namespace {

// Gives the number as stored, unchecked: 7 comes back as 7, and ApplyLanguage decides what to do
// with it. Both ways throw when the key exists but "lang" is missing or not a DWORD; they part
// only over writing the defaults first and over a key that can be neither opened nor created.
std::int32_t StoredLanguage(LanguageRead read)
{
    if (read == LanguageRead::EnsuredWithCzechFallback) {
        // Must come before the read. ReadSetting creates a missing key without values, and
        // EnsureSettings leaves an existing key alone, so in the other order a first run would
        // fail for want of "lang".
        EnsureSettings();
        return ReadSetting("lang").value_or(0);
    }
    const std::optional<std::int32_t> language = ReadSetting("lang");
    // RaiseReadError does not return, so the dereference below is reached only with a value.
    if (!language)
        RaiseReadError("lang");
    return *language;
}

} // namespace

// Searches from the top and gives the first match: Form4, lang_013 and 1 give "Internet.". A
// language outside 0 to 2 makes at() throw std::out_of_range, a negative one too, since the cast
// turns -1 into the largest std::size_t. Neither name may be null.
const std::string& SlotText(const char* window, const char* control, std::int32_t language)
{
    for (const TextSlot& slot : TextSlots()) {
        // Compares the characters; == would compare addresses, which can differ for equal
        // literals.
        if (std::strcmp(slot.window, window) == 0 && std::strcmp(slot.control, control) == 0)
            return slot.texts.at(static_cast<std::size_t>(language));
    }
    // A pair that is not in the table is a mistake in the calling code, so it is raised and not
    // answered with an empty text.
    throw std::logic_error(std::string("no text slot ") + window + "." + control);
}

// With "lang" at 1 the toolkit goes to English and Form1's lang_002 becomes "Config". With 7 the
// toolkit's own texts go to Czech while the captions keep what they show at that moment, which is
// English if English was applied before.
void ApplyLanguage(std::initializer_list<toolkit::TForm*> windows, LanguageRead read)
{
    // A pass of its own: checked inside the labelling loop, a null second window would be noticed
    // only after the first had been relabelled.
    for (const toolkit::TForm* window : windows) {
        if (window == nullptr)
            throw std::logic_error("a language applied to a window not yet created");
    }
    const std::int32_t language = StoredLanguage(read);
    // The toolkit's own texts follow; with no language of ours the windows
    // keep their layouts' Czech.
    static constexpr toolkit::TTextLanguage toolkitLanguages[LanguageCount] = {
        toolkit::TTextLanguage::Czech, toolkit::TTextLanguage::English, toolkit::TTextLanguage::Slovak};
    // Guards both array accesses below, which use the unchecked []. The setting is a DWORD read as
    // signed, so 0xFFFFFFFF arrives as -1 and the lower bound is needed too.
    const bool known = language >= 0 && language < LanguageCount;
    toolkit::SetTextLanguage(known ? toolkitLanguages[language] : toolkit::TTextLanguage::Czech);
    if (!known)
        return;
    for (toolkit::TForm* window : windows) {
        // Each slot is tried against the window's name, so the table's order is the order of the
        // SetCaption calls.
        for (const TextSlot& slot : TextSlots()) {
            if (window->Name() == slot.window)
                window->SetCaption(slot.control, slot.texts[static_cast<std::size_t>(language)]);
        }
    }
}
