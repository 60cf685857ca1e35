/*
 * Picks an access key for each caption of a menu level and writes the labels that mark it, or
 * turns a label back into its caption. Captions are served in order and share one set of taken
 * keys, so earlier items choose first. The choice is made on decoded characters, so a mark cannot
 * land inside a UTF-8 sequence.
 */
#include "toolkit/Menus.h"

#include "toolkit/Characters.h"

#include <set>

namespace toolkit {
namespace {

std::u32string EscapeUnderscores(std::u32string_view text)
{
    std::u32string escaped;
    for (char32_t c : text) {
        if (c == U'_')
            escaped += U'_';
        escaped += c;
    }
    return escaped;
}

// Position of the character to mark, or npos when none is free.
std::size_t ChooseAccessKey(const std::u32string& caption, std::set<char32_t>& taken)
{
    // Ranks: 0 ASCII word start, 1 other word start, 2 other ASCII, 3 the rest.
    std::size_t best = std::u32string::npos;
    int bestRank = 4;
    bool wordStart = true;
    for (std::size_t index = 0; index < caption.size(); ++index) {
        const char32_t c = caption[index];
        const bool usable = IsLetterOrDigit(c) && taken.count(LowerCase(c)) == 0;
        if (usable) {
            const int rank = (wordStart ? 0 : 2) + (c < 0x80 ? 0 : 1);
            // Strictly less, so the earliest of equal rank wins. After "Open" has taken "o",
            // "Options" gets "p" and becomes "O_ptions".
            if (rank < bestRank) {
                bestRank = rank;
                best = index;
            }
        }
        wordStart = !IsLetterOrDigit(c);
    }
    if (best != std::u32string::npos)
        taken.insert(LowerCase(caption[best]));
    return best;
}

} // namespace

std::vector<std::string> AccessKeyLabels(const std::vector<std::string>& captions)
{
    std::set<char32_t> taken;
    std::vector<std::string> labels;
    labels.reserve(captions.size());
    for (const std::string& text : captions) {
        const std::u32string caption = DecodeUtf8(text);
        const std::size_t key = ChooseAccessKey(caption, taken);
        if (key == std::u32string::npos) {
            labels.push_back(EncodeUtf8(EscapeUnderscores(caption)));
            continue;
        }
        const std::u32string_view view(caption);
        // The halves are escaped apart from the mark, which would otherwise be doubled too: "a_b"
        // with its key at 0 becomes "_a__b".
        labels.push_back(
            EncodeUtf8(EscapeUnderscores(view.substr(0, key)) + U"_" + EscapeUnderscores(view.substr(key))));
    }
    return labels;
}

std::string StripAccessKey(const std::string& label)
{
    // Underscores are ASCII, so the UTF-8 bytes can be walked as they are.
    std::string caption;
    bool pendingUnderscore = false;
    for (char c : label) {
        // The first underscore of a pair is dropped and the second kept, so "_a__b" gives "a_b".
        if (c == '_' && !pendingUnderscore) {
            pendingUnderscore = true;
            continue;
        }
        pendingUnderscore = false;
        caption += c;
    }
    return caption;
}

} // namespace toolkit
