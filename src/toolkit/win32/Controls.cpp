/*
 * Ties the toolkit's labels, pictures and group boxes to the native windows of a form. A control
 * holds a handle that leads to its ControlRecord, and Expect checks the record's kind before a
 * method touches the window. Clicks on a label travel from the subclassed window through the
 * record's onCommand to Click. Pictures are decoded at their original size, possibly ahead on
 * another thread, and scaled for the window's DPI only when shown.
 */
#include "toolkit/Controls.h"

#include "toolkit/Application.h"
#include "toolkit/Exception.h"
#include "toolkit/Form.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Native.h"
#include "toolkit/win32/WicJpeg.h"

#include "platform/Callbacks.h"
#include "platform/win32/WideText.h"

#include <commctrl.h>
#include <objbase.h>

#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace toolkit {

namespace layout = win32::layout;
using win32::ControlRecord;

TControl::TControl(TForm* Owner, const std::string& Name)
    : owner_(Owner), name_(Name), connections_(std::make_unique<Connections>())
{
}

TControl::TControl(const std::string& Name, NativeHandle handle)
    : name_(Name), handle_(handle), connections_(std::make_unique<Connections>())
{
}

// Defined here, where Connections is a complete type, as destroying its unique_ptr requires.
TControl::~TControl() = default;

TControl::Connections& TControl::Listening()
{
    return *connections_;
}

bool TControl::ShownVisible() const
{
    ControlRecord* record = win32::RecordOf(handle_);
    if (record->window == nullptr)
        return true; // menus and their items
    // Reads the control's own style bit: IsWindowVisible would also say no while the form around
    // it is hidden.
    return (::GetWindowLongPtrW(record->window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TControl::ShowVisible(bool Value)
{
    // SW_SHOWNA shows the control without activating it. Menu records have no window and are left
    // alone.
    ControlRecord* record = win32::RecordOf(handle_);
    if (record->window != nullptr)
        ::ShowWindow(record->window, Value ? SW_SHOWNA : SW_HIDE);
}

namespace {

// A click on a link is a press and a release of the left button over it; the
// second press of a double click cancels its click, so a double click counts
// once. (A static control would report the press alone.)
LRESULT CALLBACK LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) noexcept
{
    auto* record = reinterpret_cast<ControlRecord*>(data);
    switch (message) {
    case WM_LBUTTONDOWN:
        // The capture brings the release here even when the mouse has left the label by then.
        record->pressed = true;
        ::SetCapture(window);
        return 0;
    case WM_LBUTTONDBLCLK:
        record->pressed = false;
        return 0;
    case WM_LBUTTONUP: {
        // Copied first because ReleaseCapture sends WM_CAPTURECHANGED before it returns, and that
        // clears the flag.
        const bool click = record->pressed;
        record->pressed = false;
        if (::GetCapture() == window)
            ::ReleaseCapture();
        RECT area{};
        ::GetClientRect(window, &area);
        // With the capture held, a release left of or above the label has negative coordinates: x
        // = -3 arrives as 65533 and only the cast to short turns it back.
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (click && ::PtInRect(&area, at) && record->onCommand)
            platform::GuardCallback([&] { record->onCommand(STN_CLICKED); });
        // Nothing reads the record after its handler has run.
        return 0;
    }
    case WM_CAPTURECHANGED:
        record->pressed = false;
        break;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(window, LinkProcedure, 0);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

// Only labels the layout marks clickable listen. The handler captures this, so the record is also
// noted in Listening().
void TLabel::Connect()
{
    ControlRecord& record = win32::Expect(*this, layout::Kind::Label, "label");
    if (!record.entry->clickable)
        return;
    Listening().records.push_back(&record);
    record.onCommand = [this](UINT code) {
        if (code == STN_CLICKED)
            Click();
    };
    ::SetWindowSubclass(record.window, LinkProcedure, 0, reinterpret_cast<DWORD_PTR>(&record));
}

void TLabel::ShowCaption(const std::string& Value)
{
    win32::SetControlText(win32::Expect(*this, layout::Kind::Label, "label"), Value);
}

std::string TLabel::ShownCaption() const
{
    return win32::ControlText(win32::Expect(*this, layout::Kind::Label, "label"));
}

// The decoded original is kept unscaled, so one picture can serve windows of different DPI.
struct NativePicture {
    win32::DecodedPicture decoded;
    std::string resource; // decoded again when the window's DPI changes
};

void TImage::Connect()
{
    win32::Expect(*this, layout::Kind::Image, "picture control");
}

namespace {

// Pictures being decoded ahead, by resource, each taken by its next load.
// WIC's first picture takes some 15 ms under Wine, mostly its start.
std::map<std::string, std::future<win32::DecodedPicture>>& DecodingAhead()
{
    // The map has no lock: DecodeJpegAhead and DecodePicture must be called from the same thread.
    // The workers hand over their results through the futures alone.
    static std::map<std::string, std::future<win32::DecodedPicture>> pictures;
    return pictures;
}

} // namespace

void TImage::DecodeJpegAhead(const std::string& resource)
{
    auto& ahead = DecodingAhead();
    if (ahead.contains(resource))
        return;
    try {
        // The name is captured by value, since the worker can outlive the caller's string.
        ahead.emplace(resource, std::async(std::launch::async, [resource] {
            // WIC wants COM on the thread that uses it.
            const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // Leaves COM after DecodeJpeg has returned or thrown, and only where entering it
            // succeeded, so the calls stay balanced.
            struct Leave {
                HRESULT com;
                ~Leave()
                {
                    if (SUCCEEDED(com))
                        ::CoUninitialize();
                }
            } leave{com};
            return win32::DecodeJpeg(win32::ResourceBytes(resource));
        }));
    } catch (const std::system_error&) {
        // No thread to spare: the load decodes it.
    }
}

std::shared_ptr<const NativePicture> TImage::DecodePicture(const std::string& resource)
{
    auto& ahead = DecodingAhead();
    std::future<win32::DecodedPicture> decoding;
    // The entry leaves the map before its result is read, so a failed decoding is not met again:
    // the next load starts afresh.
    if (auto found = ahead.find(resource); found != ahead.end()) {
        decoding = std::move(found->second);
        ahead.erase(found);
    }
    // get() waits for a worker still busy and rethrows what its decoding threw.
    return std::make_shared<const NativePicture>(NativePicture{
        decoding.valid() ? decoding.get() : win32::DecodeJpeg(win32::ResourceBytes(resource)), resource});
}

void TImage::ShowPicture(const NativePicture& shown)
{
    ControlRecord& record = win32::Expect(*this, layout::Kind::Image, "picture control");
    HBITMAP bitmap = win32::BitmapOf(win32::PictureForDpi(shown.decoded, win32::DpiOf(record.window)));
    win32::RememberPicture(record.window, shown.resource);
    // The control keeps the bitmap; the form frees it.
    ::SendMessageW(record.window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    // Bitmaps shown earlier stay in this list too, until the form is destroyed.
    record.form->bitmaps.push_back(bitmap);
}

void TGroupBox::Connect()
{
    win32::Expect(*this, layout::Kind::GroupBox, "group box");
}

void TGroupBox::ShowCaption(const std::string& Value)
{
    win32::SetControlText(win32::Expect(*this, layout::Kind::GroupBox, "group box"), Value);
}

std::string TGroupBox::ShownCaption() const
{
    return win32::ControlText(win32::Expect(*this, layout::Kind::GroupBox, "group box"));
}

} // namespace toolkit
