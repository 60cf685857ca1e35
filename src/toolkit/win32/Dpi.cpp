/*
 * Scales layouts, fonts, pictures and icons from 96 DPI to the DPI of the window that shows them.
 * A new form takes its frame from FrameForClient at the system's DPI, has it corrected by
 * FitFrameToDpi, and lays out its controls at the DPI that returns. A later move to another DPI
 * goes through ApplyDpiChange, which rescales the existing windows from their present places.
 * Pictures are the exception: they are decoded again by the name kept in RememberPicture's map, so
 * they do not blur from one change to the next.
 */
#include "toolkit/win32/Dpi.h"

#include "toolkit/Exception.h"
#include "toolkit/Placement.h"
#include "toolkit/win32/Native.h"

#include <commctrl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace toolkit::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Functions of Windows 10 (1607 on), looked up so the program still starts
// on older systems, which have the system DPI only.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name)
{
    // GetModuleHandleW finds only libraries already loaded and loads none; a missing library or
    // function gives null, which each caller tests.
    const HMODULE module = ::GetModuleHandleW(library);
    return module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                             : nullptr;
}

template <typename Function>
Function User32Function(const char* name)
{
    return SystemFunction<Function>(L"user32.dll", name);
}

int SystemDpi()
{
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    // Looked up once, on the first call; a null result is kept as well and leads to the screen's
    // own figure below.
    static const auto getDpiForSystem = User32Function<GetDpiForSystemFunction>("GetDpiForSystem");
    if (getDpiForSystem != nullptr)
        return static_cast<int>(getDpiForSystem());
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : LayoutDpi;
    if (screen != nullptr)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : LayoutDpi;
}

// What each picture control shows, by its window.
std::map<HWND, std::string>& Pictures()
{
    // Keyed by window, so a control's later picture replaces its earlier name.
    static std::map<HWND, std::string> pictures;
    return pictures;
}

// Makes a new font and leaves the old one to the caller. Null means there was no font to read or
// none could be made.
HFONT RescaledFont(HFONT font, int from, int to)
{
    LOGFONTW description{};
    if (font == nullptr || ::GetObjectW(font, sizeof description, &description) == 0)
        return nullptr;
    // The height's negative sign survives: -11 from 96 to 144 DPI is -16.5, rounded to -17, and
    // going back gives -11 again.
    description.lfHeight = ::MulDiv(description.lfHeight, to, from);
    // The face depends on the DPI as well, so scaling the height alone would not do.
    SetLayoutFace(description, to);
    return ::CreateFontIndirectW(&description);
}

} // namespace

int DpiOf(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (window != nullptr && getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // GetDpiForWindow answers 0 for a handle that is no window; the system's DPI then serves.
        if (dpi != 0)
            return static_cast<int>(dpi);
    }
    return SystemDpi();
}

int Scaled(int length, int dpi)
{
    // MulDiv multiplies in 64 bits and rounds: 11 at 120 DPI is 13.75, so 14.
    return ::MulDiv(length, dpi, LayoutDpi);
}

void SetLayoutFace(LOGFONTW& font, int dpi)
{
    const bool asLaidOut = dpi == LayoutDpi;
    ::lstrcpynW(font.lfFaceName, asLaidOut ? L"MS Sans Serif" : L"Microsoft Sans Serif", LF_FACESIZE);
    // Away from 96 DPI only TrueType fonts are admitted, so the font mapper cannot answer with a
    // bitmap font.
    font.lfOutPrecision = asLaidOut ? OUT_DEFAULT_PRECIS : OUT_TT_ONLY_PRECIS;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
}

RECT ScaledPlace(int left, int top, int width, int height, int dpi)
{
    // At 144 DPI a box from 5 to 10 becomes 8 to 15, and its neighbour starting at 10 starts at
    // 15. Scaling the width by itself would give 8 + 8 = 16 and overlap by a pixel.
    RECT place{Scaled(left, dpi), Scaled(top, dpi), Scaled(left + width, dpi), Scaled(top + height, dpi)};
    return place;
}

SIZE FrameForClient(int clientWidth, int clientHeight, DWORD style, DWORD extended, bool menuBar, int dpi)
{
    using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    // Starts as the client area at the origin; the adjustment pushes the edges outwards, left and
    // top below zero, so the size is the difference of the edges.
    RECT frame{0, 0, Scaled(clientWidth, dpi), Scaled(clientHeight, dpi)};
    // The older function knows no DPI and measures the frame parts at the system's.
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, menuBar, extended, static_cast<UINT>(dpi)))
        ::AdjustWindowRectEx(&frame, style, menuBar, extended);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

int FitFrameToDpi(HWND window, int clientWidth, int clientHeight, DWORD style, DWORD extended, bool menuBar)
{
    const int dpi = DpiOf(window);
    // The window was created with a frame for the system's DPI, so only another DPI needs a new
    // size.
    if (dpi != SystemDpi()) {
        const SIZE frame = FrameForClient(clientWidth, clientHeight, style, extended, menuBar, dpi);
        ::SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return dpi;
}

void PlaceOnWorkArea(HWND window, int left, int top)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const int dpi = DpiOf(window);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The layout position is scaled but the size is not, as the frame is measured from the window
    // and already has its DPI.
    const RECT wanted{Scaled(left, dpi), Scaled(top, dpi), Scaled(left, dpi) + width, Scaled(top, dpi) + height};
    // Stands as it is if the monitor cannot be queried.
    TScreenRect placed{wanted.left, wanted.top, width, height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The nearest monitor is found even for a place off every screen, so a position kept from a
    // monitor now gone still gives a visible window.
    if (::GetMonitorInfoW(::MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        placed = KeptInside(placed, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    ::SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DecodedPicture PictureForDpi(DecodedPicture picture, int dpi)
{
    // An empty picture has nothing to resample and returns as it came.
    if (dpi == LayoutDpi || picture.width == 0 || picture.height == 0)
        return picture;
    // At least one pixel each way, as a small picture at a low DPI could round to nothing.
    const UINT width = static_cast<UINT>(std::max(1, Scaled(picture.width, dpi)));
    const UINT height = static_cast<UINT>(std::max(1, Scaled(picture.height, dpi)));
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmap> original;
    ComPtr<IWICBitmapScaler> scaler;
    DecodedPicture scaled;
    scaled.width = static_cast<int>(width);
    scaled.height = static_cast<int>(height);
    scaled.pixels.resize(std::size_t{width} * height * 4);
    // Four bytes a pixel, with no padding between rows; both the source and the scaled buffer are
    // laid out so.
    const UINT stride = static_cast<UINT>(picture.width) * 4;
    // Cubic for the enlargement a higher DPI asks for, Fant for a reduction.
    const WICBitmapInterpolationMode mode =
        dpi > LayoutDpi ? WICBitmapInterpolationModeCubic : WICBitmapInterpolationModeFant;
    // Each step runs only if those before it succeeded, so no null interface is called. The
    // calling thread must have entered COM, or the first step fails and the original is returned.
    const bool done =
        SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromMemory(
            static_cast<UINT>(picture.width), static_cast<UINT>(picture.height), GUID_WICPixelFormat32bppBGRA, stride,
            static_cast<UINT>(picture.pixels.size()), picture.pixels.data(), &original)) &&
        SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
        SUCCEEDED(scaler->Initialize(original.Get(), width, height, mode)) &&
        SUCCEEDED(
            scaler->CopyPixels(nullptr, width * 4, static_cast<UINT>(scaled.pixels.size()), scaled.pixels.data()));
    // Without the scaler the picture stays at its size rather than going.
    return done ? scaled : picture;
}

HBITMAP BitmapOf(const DecodedPicture& picture)
{
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = picture.width;
    // A negative height puts the first row at the top, the order the pixels are copied in below; a
    // positive one would show the picture upside down.
    format.bmiHeader.biHeight = -picture.height; // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr)
        throw Exception("Out of system resources");
    // The section has room for width * height * 4 bytes, and the picture's pixels must be exactly
    // that many. Rows of 32-bit pixels need no padding, so one copy does.
    std::copy(picture.pixels.begin(), picture.pixels.end(), static_cast<std::uint8_t*>(pixels));
    return bitmap;
}

HICON ProgramIconForDpi(int size, int dpi)
{
    // Kept for the program's life, as shared icons are.
    static std::map<int, HICON> icons;
    // Cached by the final pixel size: 48 at 96 DPI and 32 at 144 DPI are both 48 pixels and share
    // one icon.
    const int pixels = Scaled(size, dpi);
    auto found = icons.find(pixels);
    if (found != icons.end())
        return found->second;
    // Common controls 6 (the manifest's) have it; MinGW's import library does not.
    using ScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    static const auto loadIconWithScaleDown =
        SystemFunction<ScaleDownFunction>(L"comctl32.dll", "LoadIconWithScaleDown");
    HICON icon = nullptr;
    if (loadIconWithScaleDown == nullptr ||
        FAILED(loadIconWithScaleDown(::GetModuleHandleW(nullptr), L"MAINICON", pixels, pixels, &icon)))
        icon = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, pixels, pixels, LR_SHARED));
    // A failed load is kept as null too and is not tried again.
    icons.emplace(pixels, icon);
    return icon;
}

void RememberPicture(HWND control, const std::string& resource)
{
    Pictures()[control] = resource;
}

void ApplyDpiChange(TForm::Native& form, WPARAM wParam, LPARAM lParam)
{
    // Windows puts the new DPI in wParam and the suggested frame, in screen coordinates, in
    // lParam.
    const int to = HIWORD(wParam);
    RECT frame{};
    ::GetClientRect(form.window, &frame);
    // The DPI the form was laid out for, from its client area's width.
    const int from = std::max(1, ::MulDiv(frame.right, LayoutDpi, std::max(1, form.layout->clientWidth)));
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    ::SetWindowPos(form.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (auto& record : form.records) {
        // Menus and their items have no window to move.
        if (record->window == nullptr)
            continue;
        // The place is read from the screen and mapped to the form's client area, as a child's
        // position is relative to that. Both corners are mapped, hence 2.
        RECT place{};
        ::GetWindowRect(record->window, &place);
        ::MapWindowPoints(nullptr, form.window, reinterpret_cast<POINT*>(&place), 2);
        ::SetWindowPos(record->window, nullptr, ::MulDiv(place.left, to, from), ::MulDiv(place.top, to, from),
                       ::MulDiv(place.right - place.left, to, from), ::MulDiv(place.bottom - place.top, to, from),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (HFONT font = RescaledFont(record->font, from, to)) {
            // The form's list must name the new font, or its destructor would delete the old
            // handle again and lose this one. The old font is deleted only after the control has
            // let go of it.
            std::replace(form.fonts.begin(), form.fonts.end(), record->font, font);
            ::SendMessageW(record->window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            ::DeleteObject(record->font);
            record->font = font;
            if (record->entry->kind == layout::Kind::Label)
                SetControlText(*record, ControlText(*record)); // sized to its text again
        }
        if (record->entry->kind == layout::Kind::Image) {
            auto picture = Pictures().find(record->window);
            if (picture != Pictures().end()) {
                // Decoded anew from the resource, so repeated changes of DPI do not add up their
                // losses.
                HBITMAP bitmap = BitmapOf(PictureForDpi(DecodeJpeg(ResourceBytes(picture->second)), to));
                form.bitmaps.push_back(bitmap);
                ::SendMessageW(record->window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
            } else if (std::strstr(record->entry->picture, "icon.png") != nullptr) {
                ::SendMessageW(record->window, STM_SETICON, reinterpret_cast<WPARAM>(ProgramIconForDpi(48, to)), 0);
            }
        }
    }
    ::InvalidateRect(form.window, nullptr, TRUE);
}

} // namespace toolkit::win32
