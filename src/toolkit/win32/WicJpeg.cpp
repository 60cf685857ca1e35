/*
 * Turns JPEG bytes in memory into BGRA pixels through a chain of WIC objects: stream, decoder,
 * first frame, format converter. Each stage pulls from the one before it, so pixel data flows only
 * when the converter is asked to copy. Every failing HRESULT goes through Check to Fail, which
 * throws, so no partly filled picture is returned.
 */
#include "toolkit/win32/WicJpeg.h"

#include "platform/win32/WideText.h"
#include "toolkit/Exception.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <climits>
#include <cstdio>
#include <string>

namespace toolkit::win32 {
namespace {

using Microsoft::WRL::ComPtr;

[[noreturn]] void Fail(HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = platform::win32::SystemErrorText(static_cast<DWORD>(result));
    // A text that starts with "Error " gives way to the hexadecimal code, such as 0x88982F60.
    if (text.rfind("Error ", 0) == 0)
        text = code;
    throw Exception("Invalid JPEG picture: " + text);
}

void Check(HRESULT result)
{
    if (FAILED(result))
        Fail(result);
}

} // namespace

DecodedPicture DecodeJpeg(std::span<const std::uint8_t> data)
{
    // WIC takes the length as a 32-bit DWORD, so a larger size would be cut by the cast below.
    if (data.empty() || data.size() > UINT_MAX)
        Fail(WINCODEC_ERR_BADIMAGE);
    ComPtr<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(&stream));
    // The stream reads the caller's bytes in place; they outlive it here.
    Check(stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size())));
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder));
    GUID container{};
    Check(decoder->GetContainerFormat(&container));
    // WIC picks a decoder by the content, so a PNG, for example, would get this far.
    if (container != GUID_ContainerFormatJpeg)
        Fail(WINCODEC_ERR_COMPONENTNOTFOUND);
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, &frame));
    ComPtr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(&converter));
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom));
    UINT width = 0;
    UINT height = 0;
    Check(converter->GetSize(&width, &height));
    // Checked before the allocation: at most 16384 * 16384 * 4 = 1073741824 bytes, which still
    // fits the UINT buffer size passed to CopyPixels.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        Fail(WINCODEC_ERR_BADIMAGE);
    DecodedPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(std::size_t{width} * height * 4);
    // Decoding happens here: a file cut short fails now, not before.
    Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size()), picture.pixels.data()));
    return picture;
}

} // namespace toolkit::win32
