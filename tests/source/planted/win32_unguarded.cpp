// Callbacks handed to Win32 and COM whose exceptions would cross into the
// system; every line marked "unguarded" must be reported.
#include "win32_callbacks.h"

#include <vector>

namespace {

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR) noexcept
{
    if (message == WM_LBUTTONUP)
        Fail();
    return ::DefSubclassProc(window, message, wParam, lParam);
}

class EventSink : public SinkBase {
public:
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, // unguarded
                                     UINT*) override
    {
        Fail();
        return S_OK;
    }
};

} // namespace

void Start(HINSTANCE instance, HWND window)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure; // unguarded
    ::RegisterClassExW(&windowClass);
    WNDCLASSEXW other{sizeof other, 0, WindowProcedure}; // unguarded
    ::RegisterClassExW(&other);
    ::SetWindowSubclass(window, SubclassProcedure, 0, 0); // unguarded
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReplacedProcedure)); // unguarded
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND each, LPARAM data) -> BOOL { // unguarded
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(each);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    // Catching one kind of exception lets the others through.
    ::EnumChildWindows(
        window,
        [](HWND each, LPARAM data) noexcept -> BOOL { // unguarded
            try {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(each);
            } catch (const std::length_error&) {
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    (void)instance;
}
