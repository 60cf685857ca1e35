#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace toolkit::win32 {

// A picture as 32-bit top-down rows, blue, green, red and alpha per pixel
// (what a DIB section of the display takes).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes
};

// Decodes a baseline or progressive JPEG with the system's imaging
// component (WIC). The calling thread must have COM. Throws
// toolkit::Exception "Invalid JPEG picture: <the system's text>" for data
// that is not a whole JPEG.
DecodedPicture DecodeJpeg(std::span<const std::uint8_t> data);

} // namespace toolkit::win32
