#pragma once

// The layouts are in pixels at 96 DPI. The program declares itself DPI-aware
// (per monitor where Windows has it), so Windows does not stretch it into a
// blur: it scales its own layouts, fonts, pictures and positions here.
#include "toolkit/Form.h"
#include "toolkit/win32/WicJpeg.h"

#include "platform/win32/Win32.h"

#include <string>

namespace toolkit::win32 {

inline constexpr int LayoutDpi = 96;

// The DPI `window` is drawn at (its monitor's); the system's for null.
int DpiOf(HWND window);

// A layout's length at `dpi`, rounded to the nearest pixel.
int Scaled(int length, int dpi);

// A layout rectangle (left, top, width, height) at `dpi`: its edges are
// scaled, so neighbours that touch at 96 DPI touch at every DPI.
RECT ScaledPlace(int left, int top, int width, int height, int dpi);

// The layouts' face for a font at `dpi`: 8-point MS Sans Serif is a bitmap
// font, drawn at 96 DPI as laid out; at any other DPI its outline successor
// with the same metrics, Microsoft Sans Serif, which scales to every size.
void SetLayoutFace(LOGFONTW& font, int dpi);

// The window size for a client area of the layout's size at `dpi`.
SIZE FrameForClient(int clientWidth, int clientHeight, DWORD style, DWORD extended, bool menuBar, int dpi);

// The DPI of the monitor a window was made on, which may not be the
// system's (another monitor, a scale changed since the user signed in): the
// frame is sized for it, and the controls are to be laid out at it.
int FitFrameToDpi(HWND window, int clientWidth, int clientHeight, DWORD style, DWORD extended, bool menuBar);

// Moves `window` to a position of the layouts (96 DPI, from the primary
// monitor's top left) at the window's DPI, kept whole on the work area of
// the monitor it lands on.
void PlaceOnWorkArea(HWND window, int left, int top);

// The picture made sharp for `dpi`: as it is at 96 DPI, else resampled from
// the decoded original with WIC's high-quality filter.
DecodedPicture PictureForDpi(DecodedPicture picture, int dpi);

// A bitmap the display takes for the picture; the caller owns it. Throws
// toolkit::Exception "Out of system resources".
HBITMAP BitmapOf(const DecodedPicture& picture);

// The program's icon at `size` layout pixels at `dpi`, reduced from the
// nearest larger image the icon has rather than enlarged from a smaller.
HICON ProgramIconForDpi(int size, int dpi);

// Notes the compiled-in picture a picture control shows, so that a change
// of DPI draws it again from the original.
void RememberPicture(HWND control, const std::string& resource);

// A form's window has moved to a monitor of another DPI (WM_DPICHANGED):
// takes the suggested frame and lays the form out again at the new DPI.
void ApplyDpiChange(TForm::Native& form, WPARAM wParam, LPARAM lParam);

} // namespace toolkit::win32
