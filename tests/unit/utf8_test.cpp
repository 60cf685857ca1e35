// The one UTF-8 rule, and each of its users seeing it: the toolkit's
// decoder, the settings file's parser (Linux), the conversion to the
// system's wide text (Windows).
#include "platform/Utf8.h"
#include "toolkit/Characters.h"

#ifdef _WIN32
#include "platform/win32/WideText.h"
#else
#include "platform/linux/RegistryExport.h"

#include <glib.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

namespace utf8 = platform::utf8;
// Marks a malformed piece in the expected texts below. Valid() reads any R as a fault in the
// bytes, so no case may hold a genuine U+FFFD (EF BF BD): it would be taken for malformed.
constexpr char32_t R = utf8::ReplacementCharacter;

// One input with its expected decoding, shared by the tests for each user of the rule. A null
// inside the bytes survives only if the string is built with an explicit length, as the "smallest"
// case does.
struct Case {
    const char* what;
    std::string bytes;
    std::u32string characters; // as decoded, each malformed piece as R
};

// The expected verdict comes from the expected characters, so a case cannot contradict itself: one
// R anywhere makes the whole text malformed.
bool Valid(const Case& c)
{
    return c.characters.find(R) == std::u32string::npos;
}

// One R stands for the longest run of bytes that could still begin a character. E2 82 lacks only
// its last byte, so it gives one R; in E0 80 AF the 80 may not follow E0, so each byte fails alone
// and gives three. The literal "\x98" "A" is split because a hex escape would otherwise take the A
// as another digit.
const Case Cases[] = {
    {"empty", "", U""},
    {"ASCII", "Hraje", U"Hraje"},
    {"the smallest of each length", std::string("\x00", 1) + "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
     std::u32string(U"\0", 1) + U"\u0080\u0800\U00010000"},
    {"the largest of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\u007F\u07FF\uFFFF\U0010FFFF"},
    {"Czech", "\xC5\x99\xC3\xA1\x64", U"\u0159\u00E1d"},
    {"noncharacters are characters", "\xEF\xBF\xBE\xEF\xB7\x90\xF0\x9F\xBF\xBF", U"\uFFFE\uFDD0\U0001FFFF"},
    {"beside the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
    {"overlong two bytes", "\xC0\x80", {R, R}},
    {"overlong two bytes, C1", "\xC1\xBF", {R, R}},
    {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
    {"overlong three bytes, the largest", "\xE0\x9F\xBF", {R, R, R}},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
    {"a high surrogate", "\xED\xA0\x80", {R, R, R}},
    {"a low surrogate", "\xED\xBF\xBF", {R, R, R}},
    {"a surrogate pair as two characters", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
    {"a lead past F4", "\xF5\x80\x80\x80", {R, R, R, R}},
    {"FE and FF", "\xFE\xFF", {R, R}},
    {"a lone continuation byte", "a\x80z", {U'a', R, U'z'}},
    {"truncated three bytes: one piece", "\xE2\x82", {R}},
    {"truncated four bytes before a letter: one piece", "\xF0\x9F\x98" "A", {R, U'A'}},
    {"a lead before a lead", "\xC5\xC5\x99", {R, U'\u0159'}},
    {"five-byte form", "\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
};

TEST(Utf8, DecodesEachCaseByTheStrictRule)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8::Decode(c.bytes), c.characters);
        EXPECT_EQ(utf8::IsValid(c.bytes), Valid(c));
        // Repairing must equal decoding and encoding again: a 80 z becomes a EF BF BD z.
        EXPECT_EQ(utf8::Repaired(c.bytes), utf8::Encode(c.characters));
        if (Valid(c)) {
            // Only valid bytes make the round trip, since a malformed piece comes back as EF BF
            // BD.
            EXPECT_EQ(utf8::Encode(c.characters), c.bytes);
        }
        std::size_t at = 0;
        // The added "!" gives the empty case something to decode. After a truncated piece such as
        // E2 82 it also shows that the piece is still reported first, not joined to what follows.
        // An empty result counts as R.
        EXPECT_EQ(utf8::Next(c.bytes + "!", at).value_or(R), c.characters.empty() ? U'!' : c.characters[0]);
    }
}

TEST(Utf8, EncodesWhatNoUtf8HoldsAsTheReplacementCharacter)
{
    EXPECT_EQ(utf8::Encode(U"a\U0010FFFF"), "a\xF4\x8F\xBF\xBF");
    // Both ends of the surrogate range, the first value past U+10FFFF and the largest 32-bit
    // value; each must give exactly one R, so four in all.
    const std::u32string impossible = {0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
    EXPECT_EQ(utf8::Encode(impossible), utf8::Encode(std::u32string(4, R)));
}

TEST(Utf8, TheToolkitDecodesByTheSameRule)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toolkit::DecodeUtf8(c.bytes), c.characters);
    }
}

#ifdef _WIN32

TEST(Utf8, TheSystemsWideTextFollowsTheSameRule)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        // Built by hand as UTF-16, without the converter under test, because wchar_t has 16 bits
        // on Windows.
        std::wstring expected;
        for (char32_t character : c.characters) {
            if (character < 0x10000) {
                expected += static_cast<wchar_t>(character);
            } else {
                // Past U+FFFF a character takes a surrogate pair, ten bits in each half. For
                // U+1FFFF the offset is FFFF: its upper bits 3F give D83F, its lower bits 3FF give
                // DFFF.
                expected += static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
                expected += static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
            }
        }
        EXPECT_EQ(platform::win32::Widen(c.bytes), expected);
    }
}

#else

TEST(Utf8, TheSettingsFileTakesExactlyTheValidTexts)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        // A text value the file's parser reads, the case inside its quotes
        // (less the null, which no line holds).
        std::string bytes = c.bytes;
        std::erase(bytes, '\0');
        // The bytes go in unescaped. No case holds a quote, a backslash or a line break, so only
        // the UTF-8 rule can decide whether the file parses.
        const std::string file = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"
                                 "\"name\"=\"" + bytes + "\"\n";
        const platform::ParsedExport parsed = platform::ParseRegistryExport(file);
        EXPECT_EQ(parsed.document.has_value(), utf8::IsValid(bytes)) << parsed.problem;
    }
}

// GLib's validator as a reference: every sequence of up to three bytes, and
// four-byte ones for each lead and second byte.
TEST(Utf8, AgreesWithGlibOnEveryShortSequence)
{
    // Counted rather than asserted one by one: over sixteen million sequences are tried, and a
    // broken rule would flood the log.
    int disagreements = 0;
    const auto check = [&](const std::string& bytes) {
        if (bytes.find('\0') != std::string::npos)
            return; // GLib takes a null for the text's end
        // The count rises only on a disagreement, because && stops before it otherwise; the first
        // five are reported, the rest only counted.
        if (utf8::IsValid(bytes) != static_cast<bool>(g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()),
                                                                      nullptr)) &&
            ++disagreements <= 5) {
            ADD_FAILURE() << "disagree on " << testing::PrintToString(bytes);
        }
    };
    std::string bytes(1, '\0');
    // Starts at 1, as check() skips any sequence with a null anyway.
    for (int first = 1; first < 256; ++first) {
        bytes.assign({static_cast<char>(first)});
        check(bytes);
        for (int second = 0; second < 256; ++second) {
            bytes.assign({static_cast<char>(first), static_cast<char>(second)});
            check(bytes);
            for (int third = 0; third < 256; ++third) {
                bytes.assign({static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)});
                check(bytes);
            }
            // The third byte stays at 80, and the fourth is taken from both sides of the
            // continuation range's ends: 7F and 80, BF and C0.
            for (int fourth : {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xBF, 0xC0, 0xFF}) {
                bytes.assign({static_cast<char>(first), static_cast<char>(second), '\x80', static_cast<char>(fourth)});
                check(bytes);
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

#endif

} // namespace
