// The same callbacks, guarded or unable to throw: nothing may be reported.
#include "platform/Callbacks.h"

#include <windows.h>
#include <commctrl.h>
#include <oaidl.h>

#include <stdexcept>
#include <vector>

namespace {

void Fail()
{
    throw std::runtime_error("failed");
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        Fail();
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR) noexcept
{
    if (message == WM_LBUTTONUP)
        platform::GuardCallback([] { Fail(); });
    return ::DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK ReplacedProcedure(HWND, UINT, WPARAM, LPARAM)
{
    Fail();
    return 0;
}

class EventSink : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) noexcept override
    {
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override
    {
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
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = GuardedCallback<&WindowProcedure>;
    ::RegisterClassExW(&windowClass);
    WNDCLASSEXW other{sizeof other, 0, GuardedCallback<&WindowProcedure>};
    ::RegisterClassExW(&other);
    ::SetWindowSubclass(window, SubclassProcedure, 0, 0);
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardedCallback<&ReplacedProcedure>));
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND each, LPARAM data) noexcept -> BOOL {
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
