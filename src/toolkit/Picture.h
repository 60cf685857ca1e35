#pragma once

#include <gdkmm/pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace toolkit {

// Decodes a baseline or progressive JPEG with libjpeg into an RGB picture.
// Throws toolkit::Exception when the data is not a JPEG it can read.
Glib::RefPtr<Gdk::Pixbuf> DecodeJpeg(const std::uint8_t* data, std::size_t size);

// A JPEG picture stored in the compiled-in resources.
Glib::RefPtr<Gdk::Pixbuf> LoadJpegPicture(const std::string& resourcePath);

} // namespace toolkit
