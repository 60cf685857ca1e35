// Callbacks for Win32 and COM that raise, as the planted sources hand them
// over (guarded or not).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <oaidl.h>

#include <stdexcept>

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

LRESULT CALLBACK ReplacedProcedure(HWND, UINT, WPARAM, LPARAM)
{
    Fail();
    return 0;
}

// An event sink's methods that raise nothing; the planted ones add Invoke.
class SinkBase : public IDispatch {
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
};

} // namespace
