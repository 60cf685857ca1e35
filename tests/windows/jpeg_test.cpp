// JPEG pictures of the layouts decoded through the system's imaging
// component, as the Win32 toolkit shows them.
#include "TestEnvironment.h"

#include "toolkit/Exception.h"
#include "toolkit/win32/WicJpeg.h"

#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using toolkit::win32::DecodedPicture;
using toolkit::win32::DecodeJpeg;

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path)
{
    const std::string text = testing_support::ReadFile(path);
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> Picture(const char* name)
{
    return Bytes(testing_support::SourceDir() / "forms" / name);
}

// Red, green, blue of one pixel.
std::array<int, 3> Rgb(const DecodedPicture& picture, int x, int y)
{
    // Rows follow each other without padding, four bytes a pixel: in a picture 489 wide, point
    // (400, 200) starts at byte (200 * 489 + 400) * 4 = 392800.
    const std::uint8_t* pixel = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    // Blue comes first in memory, so the three bytes are taken in reverse.
    return {pixel[2], pixel[1], pixel[0]};
}

void ExpectNear(std::array<int, 3> actual, std::array<int, 3> expected, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance) << "channel " << i;
}

// Gives the message of the toolkit's exception, or "none" if the data decodes. An exception of
// another type passes through and fails the test.
std::string ErrorOf(const std::vector<std::uint8_t>& data)
{
    try {
        DecodeJpeg(data);
    } catch (const toolkit::Exception& error) {
        return error.what();
    }
    return "none";
}

class WicJpegTest : public ::testing::Test {
protected:
    // The decoder works through COM, which has to be initialised on this thread before the first
    // decode. SUCCEEDED also admits S_FALSE, meaning COM was initialised here already, and that
    // result needs its CoUninitialize as well.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { ::CoUninitialize(); }
};

TEST_F(WicJpegTest, TheLayoutsPicturesDecodeAtTheirSizes)
{
    struct Case {
        const char* name;
        int width;
        int height;
    } cases[] = {{"pozadi.jpg", 489, 252}, {"flag-cz.jpg", 19, 14}, {"flag-uk.jpg", 18, 15}, {"flag-sk.jpg", 20, 14}};
    for (const Case& c : cases) {
        const DecodedPicture picture = DecodeJpeg(Picture(c.name));
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        // Fatal, because the next line reads from the buffer. For flag-cz.jpg the size is 19 * 14
        // * 4 = 1064 bytes.
        ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
        EXPECT_EQ(picture.pixels[3], 255) << c.name; // opaque
    }
}

TEST_F(WicJpegTest, PixelsAreThoseLibjpegGives)
{
    // libjpeg's values; another decoder may round a point differently.
    const DecodedPicture background = DecodeJpeg(Picture("pozadi.jpg"));
    ExpectNear(Rgb(background, 0, 0), {230, 230, 230}, 2);
    ExpectNear(Rgb(background, 400, 200), {213, 213, 213}, 2);
    ExpectNear(Rgb(DecodeJpeg(Picture("flag-cz.jpg")), 0, 0), {98, 133, 175}, 2);
}

TEST_F(WicJpegTest, ProgressiveFilesDecodeToo)
{
    const DecodedPicture progressive = DecodeJpeg(Bytes(KALMEO_PROGRESSIVE_JPEG));
    EXPECT_EQ(progressive.width, 489);
    EXPECT_EQ(progressive.height, 252);
    // Point and colour are those expected of pozadi.jpg, but the tolerance is 6 per channel
    // instead of 2.
    ExpectNear(Rgb(progressive, 0, 0), {230, 230, 230}, 6);
}

TEST_F(WicJpegTest, WhatIsNoWholeJpegIsAnError)
{
    std::vector<std::uint8_t> truncated = Picture("pozadi.jpg");
    truncated.resize(truncated.size() / 2);
    // A picture cut in half, a PNG, no data at all and a three-byte stub must all end in the
    // toolkit's exception, not in a partial picture.
    for (const auto& data :
         {truncated, Picture("icon.png"), std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}}) {
        const std::string error = ErrorOf(data);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with this prefix; "none" gives npos and fails.
        EXPECT_EQ(error.rfind("Invalid JPEG picture: ", 0), 0u) << error;
    }
}

} // namespace
