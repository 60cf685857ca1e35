// The embedded browser: the system's WebBrowser control, hosted in the place
// its layout keeps for it, with the client site, in-place site and frame it
// asks its container for, and an event sink that sends pages' new windows to
// the user's own browser.
#include "toolkit/WebBrowser.h"

#include "toolkit/Exception.h"
#include "toolkit/win32/Native.h"

#include "platform/Callbacks.h"
#include "platform/Shell.h"
#include "platform/win32/BrowserEmulation.h"
#include "platform/win32/WideText.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>
#include <oleidl.h>

#include <atomic>
#include <filesystem>

namespace toolkit {

namespace layout = win32::layout;
using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// One object for every interface the control asks its container for. COM
// owns it by its count; the browser holds it while it lives.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
    explicit BrowserSite(HWND place) : place_(place) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2)
            *object = static_cast<IDispatch*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override
    {
        const ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) noexcept override
    {
        if (moniker != nullptr)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) noexcept override
    {
        if (container != nullptr)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() noexcept override { return E_NOTIMPL; }

    // IOleWindow (both sites share it)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override
    {
        if (window == nullptr)
            return E_POINTER;
        *window = place_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) noexcept override
    {
        if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        ::GetClientRect(place_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = ::GetAncestor(place_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) noexcept override { return S_OK; }

    // IOleInPlaceUIWindow, IOleInPlaceFrame: no toolbars, menus or status line.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) noexcept override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) noexcept override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) noexcept override { return S_FALSE; }

    // IDispatch, as the DWebBrowserEvents2 sink
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override
    {
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override
    {
        if (info != nullptr)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                                     EXCEPINFO*, UINT*) noexcept override
    {
        return platform::GuardCallback<HRESULT>(S_OK, [&]() -> HRESULT {
            // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl);
            // arguments come last first.
            if (member != DISPID_NEWWINDOW3 || parameters == nullptr || parameters->cArgs < 5)
                return S_OK;
            VARIANT& cancel = parameters->rgvarg[3];
            VARIANT& address = parameters->rgvarg[0];
            if ((cancel.vt & VT_BYREF) != 0 && cancel.pboolVal != nullptr)
                *cancel.pboolVal = VARIANT_TRUE;
            if (address.vt == VT_BSTR && address.bstrVal != nullptr && *address.bstrVal != L'\0')
                platform::OpenAddress(Narrow(address.bstrVal));
            return S_OK;
        });
    }

private:
    std::atomic<ULONG> count_{1};
    HWND place_;
};

// What a browser keeps alive: the control, its site and the event link.
struct Browser {
    IOleObject* object = nullptr;
    IWebBrowser2* browser = nullptr;
    BrowserSite* site = nullptr;
    IConnectionPoint* events = nullptr;
    DWORD cookie = 0;

    ~Browser()
    {
        if (events != nullptr) {
            events->Unadvise(cookie);
            events->Release();
        }
        if (browser != nullptr)
            browser->Release();
        if (object != nullptr) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
            object->Release();
        }
        if (site != nullptr)
            site->Release();
    }
};

Browser* BrowserOf(NativeHandle view)
{
    return reinterpret_cast<Browser*>(view);
}

std::string FailureText(HRESULT result)
{
    return "The web browser could not be started: " +
           platform::win32::SystemErrorText(static_cast<DWORD>(result));
}

std::string ExecutableFileName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Narrow(std::filesystem::path(std::wstring(path, length)).filename().wstring());
}

} // namespace

TWebBrowser::TWebBrowser(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() != nullptr)
        win32::Expect(*this, layout::Kind::Browser, "place for a browser");
}

TWebBrowser::~TWebBrowser()
{
    if (view_ != nullptr && Native() != nullptr)
        ::SetWindowLongPtrW(win32::RecordOf(Native())->window, GWLP_USERDATA, 0);
    delete BrowserOf(view_);
}

namespace win32 {

bool TranslateBrowserKey(MSG& message)
{
    for (HWND window = message.hwnd; window != nullptr; window = ::GetParent(window)) {
        wchar_t name[32] = {};
        ::GetClassNameW(window, name, 32);
        if (::lstrcmpW(name, L"ToolkitBrowserPlace") != 0)
            continue;
        auto* browser = reinterpret_cast<IWebBrowser2*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        IOleInPlaceActiveObject* active = nullptr;
        if (browser == nullptr ||
            FAILED(browser->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))))
            return false;
        const bool taken = active->TranslateAccelerator(&message) == S_OK;
        active->Release();
        return taken;
    }
    return false;
}

} // namespace win32

void TWebBrowser::CreateView()
{
    win32::ControlRecord& place = win32::Expect(*this, layout::Kind::Browser, "place for a browser");
    // Station pages need the standards engine, asked for before the first
    // control is made; a value that cannot be stored leaves the old engine.
    static const bool modernEngine = platform::win32::RequestModernBrowserEngine(ExecutableFileName());
    (void)modernEngine;

    auto browser = std::make_unique<Browser>();
    HRESULT result = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                        reinterpret_cast<void**>(&browser->object));
    if (FAILED(result))
        throw Exception(FailureText(result));
    browser->site = new BrowserSite(place.window);
    result = browser->object->SetClientSite(static_cast<IOleClientSite*>(browser->site));
    if (SUCCEEDED(result)) {
        RECT area{};
        ::GetClientRect(place.window, &area);
        result = browser->object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                         static_cast<IOleClientSite*>(browser->site), 0, place.window, &area);
    }
    if (SUCCEEDED(result))
        result = browser->object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser->browser));
    if (FAILED(result))
        throw Exception(FailureText(result));
    RECT area{};
    ::GetClientRect(place.window, &area);
    browser->browser->put_Left(0);
    browser->browser->put_Top(0);
    browser->browser->put_Width(area.right);
    browser->browser->put_Height(area.bottom);
    browser->browser->put_Silent(VARIANT_TRUE); // no script-error boxes

    // Without events the pages still show; only new windows stay the
    // engine's own.
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(browser->browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
        if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &browser->events)) &&
            FAILED(browser->events->Advise(static_cast<IDispatch*>(browser->site), &browser->cookie))) {
            browser->events->Release();
            browser->events = nullptr;
        }
        points->Release();
    }
    // The message loop finds the control by its place, to hand it the keys
    // meant for the page (Tab, Enter, the editing keys).
    ::SetWindowLongPtrW(place.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser->browser));
    view_ = reinterpret_cast<NativeHandle>(browser.get());
    browser.release();
}

void TWebBrowser::Prepare()
{
    if (view_ != nullptr || Native() == nullptr)
        return;
    CreateView();
}

// The system's browser control is made at the first Prepare or Navigate;
// it takes no head start here.
void TWebBrowser::PrepareOnceShown() {}

void TWebBrowser::Navigate(const std::string& URL)
{
    if (Native() == nullptr)
        return;
    if (view_ == nullptr)
        CreateView();
    BSTR address = ::SysAllocString(Widen(URL).c_str());
    VARIANT empty;
    ::VariantInit(&empty);
    const HRESULT result = BrowserOf(view_)->browser->Navigate(address, &empty, &empty, &empty, &empty);
    ::SysFreeString(address);
    if (FAILED(result))
        throw Exception("The page could not be opened: " + platform::win32::SystemErrorText(static_cast<DWORD>(result)));
    // The keys go to the page from now on; the window's shortcuts still
    // come first (the message loop translates them before the control).
    HWND place = win32::Expect(*this, layout::Kind::Browser, "place for a browser").window;
    if (HWND control = ::GetWindow(place, GW_CHILD); control != nullptr && ::IsWindowVisible(place))
        ::SetFocus(control);
}

} // namespace toolkit
