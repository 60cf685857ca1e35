#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace toolkit {
class TForm;
}

// The program's texts in its three languages, and the one way they reach the
// windows. Language numbers: 0 Czech, 1 English, 2 Slovak; any other number
// has no texts.
inline constexpr std::int32_t LanguageCount = 3;

// One localised caption: a control of a window's layout (or the window's own
// caption, when `control` is the window's name) with its text per language.
struct TextSlot {
    const char* window;  // "Form1" ... "Form5"
    const char* control;
    std::array<std::string, LanguageCount> texts;
};

// Every slot of the five windows, window by window from Form1 to Form5, each
// window's slots in the order they are set.
const std::vector<TextSlot>& TextSlots();

// The text of one slot in one language (0 to 2).
const std::string& SlotText(const char* window, const char* control, std::int32_t language);

// Where the language number comes from.
enum class LanguageRead {
    // EnsureSettings first; a settings key that can be neither opened nor
    // created counts as Czech. The routines that label one window.
    EnsuredWithCzechFallback,
    // "lang" as it stands; an unavailable key is the store's read error. For
    // relabelling right after a language has been stored.
    StoredOnly,
};

// Reads "lang" and, when it is 0, 1 or 2, sets every slot of the given
// windows to that language's text, window by window in the order given. Any
// other number changes nothing. A read error is raised before any slot
// changes.
void ApplyLanguage(std::initializer_list<toolkit::TForm*> windows, LanguageRead read);
