// The colour rule both toolkit backends draw links with.
#include "toolkit/ReadableColour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using toolkit::ContrastRatio;
using toolkit::ReadableOn;
using toolkit::TColour;

// The channels of a TColour run from 0 to 1: 0x35 is 53, which becomes about 0.208.
TColour Rgb(int red, int green, int blue)
{
    return {red / 255.0, green / 255.0, blue / 255.0};
}

// True if the channel is a whole number of 255ths. The tolerance absorbs the floating-point error
// of dividing and multiplying back.
bool Whole(double channel)
{
    return std::abs(channel * 255 - std::round(channel * 255)) < 1e-9;
}

// Black against white is (1 + 0.05) / (0 + 0.05) = 21, the highest ratio possible, and equal
// colours give 1.
TEST(ReadableColour, ContrastIsWcags)
{
    EXPECT_NEAR(ContrastRatio(Rgb(0, 0, 0), Rgb(255, 255, 255)), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Rgb(255, 255, 255), Rgb(255, 255, 255)), 1.0, 1e-9);
    // Blue is the lighter colour here and the darker one in the next line. The lighter always goes
    // on top of the fraction, so the ratio does not fall below 1.
    EXPECT_NEAR(ContrastRatio(Rgb(0, 0, 255), Rgb(0x35, 0x35, 0x35)), 1.43, 0.005); // Adwaita-dark
    EXPECT_NEAR(ContrastRatio(Rgb(0, 0, 255), Rgb(0xf6, 0xf5, 0xf4)), 7.89, 0.005); // Adwaita
}

TEST(ReadableColour, KeepsWhatReadsAndMovesTheRestJustFarEnough)
{
    const TColour blue = Rgb(0, 0, 255);
    struct Case {
        const char* what;
        TColour background;
        bool kept;
    };
    const Case cases[] = {
        {"Adwaita", Rgb(0xf6, 0xf5, 0xf4), true},
        {"the Windows face", Rgb(0xf0, 0xf0, 0xf0), true},
        {"white", Rgb(255, 255, 255), true},
        {"Adwaita-dark", Rgb(0x35, 0x35, 0x35), false},
        {"black", Rgb(0, 0, 0), false},
        {"a dark blue", Rgb(0, 0, 0x60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TColour chosen = ReadableOn(blue, c.background);
        EXPECT_GE(ContrastRatio(chosen, c.background), toolkit::ReadableContrast);
        EXPECT_TRUE(Whole(chosen.red) && Whole(chosen.green) && Whole(chosen.blue)) << "8-bit channels";
        if (c.kept) {
            EXPECT_EQ(chosen.red, 0.0);
            EXPECT_EQ(chosen.green, 0.0);
            EXPECT_EQ(chosen.blue, 1.0);
        } else {
            // Still a blue, and one step less would not do.
            EXPECT_EQ(chosen.red, chosen.green);
            EXPECT_EQ(chosen.blue, 1.0);
            // Plain blue fails on these backgrounds, so red and green have risen by at least one
            // step and taking one back stays within range.
            const TColour less{chosen.red - 1 / 255.0, chosen.green - 1 / 255.0, 1.0};
            EXPECT_LT(ContrastRatio(less, c.background), toolkit::ReadableContrast);
        }
    }
}

TEST(ReadableColour, DarkTextOnALightBackgroundGoesTowardBlack)
{
    // Against white only a darker colour gains contrast. Blue starts at its maximum and would stay
    // there on the way to white, so a lower value shows the direction.
    const TColour chosen = ReadableOn(Rgb(0x90, 0x90, 0xff), Rgb(255, 255, 255));
    EXPECT_GE(ContrastRatio(chosen, Rgb(255, 255, 255)), toolkit::ReadableContrast);
    EXPECT_LT(chosen.blue, 1.0);
}

TEST(ReadableColour, WhereNothingReadsTheFarthestColourIsTaken)
{
    // Mid grey: neither white nor black reaches 4.5:1 against it.
    const TColour grey = Rgb(0x76, 0x76, 0x76);
    const TColour chosen = ReadableOn(Rgb(0, 0, 255), grey);
    EXPECT_GE(ContrastRatio(chosen, grey), ContrastRatio(Rgb(0, 0, 255), grey));
}

} // namespace
