#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace toolkit {

// A decoded picture: rows of RGB pixels, three bytes each, no padding.
struct TPictureData {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes a baseline or progressive JPEG. Throws toolkit::Exception when the
// data is not a JPEG it can read.
TPictureData DecodeJpeg(const std::uint8_t* data, std::size_t size);

} // namespace toolkit
