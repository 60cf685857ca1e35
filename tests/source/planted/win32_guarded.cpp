// The same callbacks, guarded or unable to throw: nothing may be reported.
#include "platform/Callbacks.h"

#include "win32_callbacks.h"

#include <vector>

namespace {

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR) noexcept
{
    // Only this branch can raise, so only it is guarded; a button release still goes on to
    // DefSubclassProc afterwards, like all other messages.
    if (message == WM_LBUTTONUP)
        platform::GuardCallback([] { Fail(); });
    return ::DefSubclassProc(window, message, wParam, lParam);
}

class EventSink : public SinkBase {
public:
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override
    {
        // The guard sits inside the method because COM calls Invoke through the object's vtable,
        // where no wrapped function pointer can be put in its place.
        return platform::GuardCallback<HRESULT>(S_OK, [] {
            Fail();
            return S_OK;
        });
    }
};

} // namespace

void Start(HINSTANCE instance, HWND window)
{
    using platform::GuardedCallback;
    WNDCLASSEXW windowClass{};
    // RegisterClassExW requires the structure's size; the empty braces have set all other members
    // to zero.
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = GuardedCallback<&WindowProcedure>;
    ::RegisterClassExW(&windowClass);
    // Filled by position: size, style, then the window procedure as the third member.
    WNDCLASSEXW other{sizeof other, 0, GuardedCallback<&WindowProcedure>};
    ::RegisterClassExW(&other);
    ::SetWindowSubclass(window, SubclassProcedure, 0, 0);
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardedCallback<&ReplacedProcedure>));
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND each, LPARAM data) noexcept -> BOOL {
            // push_back can throw when memory runs out. Catching everything keeps that from
            // crossing EnumWindows, and FALSE stops the enumeration.
            try {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(each);
            } catch (...) {
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    (void)instance;
}
