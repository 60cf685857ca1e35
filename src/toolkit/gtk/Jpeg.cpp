/*
 * Turns a JPEG held in memory into packed RGB rows with libjpeg. DecodeJpeg hands its picture's
 * fields to DecodeInto, which fills them scanline by scanline. A libjpeg error jumps back into
 * DecodeInto, which returns false with the message, and DecodeJpeg throws that as an Exception.
 */
#include "toolkit/Picture.h"

#include "toolkit/Exception.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace toolkit {
namespace {

// `base` stays the first member: OnJpegError casts libjpeg's pointer to it back to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    // libjpeg does not expect error_exit to return, so control goes back to DecodeInto's setjmp.
    std::longjmp(errors->escape, 1);
}

// Plain C-style body: nothing with a destructor lives across the setjmp.
bool DecodeInto(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& pixels,
                int& width, int& height, char* message)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.message[0] = '\0';
    if (setjmp(errors.escape)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Set after the header, which fills in the defaults, and before decompression starts; the
    // three-byte stride relies on it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // No padding: a row 5 pixels wide takes 15 bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    pixels.resize(stride * static_cast<std::size_t>(height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

TPictureData DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    TPictureData picture;
    char message[JMSG_LENGTH_MAX] = {};
    if (size == 0 || !DecodeInto(data, size, picture.rgb, picture.width, picture.height, message))
        throw Exception(std::string("Invalid JPEG picture: ") + (message[0] != '\0' ? message : "no data"));
    return picture;
}

} // namespace toolkit
