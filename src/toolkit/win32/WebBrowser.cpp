// The embedded browser: the system's WebBrowser control, hosted in the place
// its layout keeps for it, with the client site, in-place site and frame it
// asks its container for, and an event sink that sends pages' new windows to
// the user's own browser and tells the recovery what the page did.
#include "toolkit/WebBrowser.h"

#include "toolkit/BrowserRecovery.h"
#include "toolkit/Exception.h"
#include "toolkit/win32/Native.h"

#include "platform/Callbacks.h"
#include "platform/Shell.h"
#include "platform/win32/BrowserEmulation.h"
#include "platform/win32/WideText.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <mshtmhst.h>
#include <netlistmgr.h>
#include <ole2.h>
#include <oleidl.h>

#include <atomic>
#include <functional>
#include <filesystem>

namespace toolkit {

namespace layout = win32::layout;
using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// What the site hears from the control, for the browser's recovery.
struct PageEvents {
    virtual ~PageEvents() = default;
    // frame is the browser object the event speaks of, borrowed for the call, and null when the
    // event carried none. Frames inside a page report through the same calls, so a receiver has to
    // compare it with its own control first.
    virtual void Starting(IDispatch* frame, const std::wstring& address) = 0;
    virtual bool Failed(IDispatch* frame, long status) = 0; // true: the control shows nothing of its own
    // The page is on screen; its document may still be loading.
    virtual void Committed(IDispatch* frame, const std::wstring& address) = 0;
    virtual void Complete(IDispatch* frame, const std::wstring& address) = 0;
    // what is the word the page's script sent, passed on unchecked; a receiver must put up with
    // words it does not know.
    virtual void Media(const std::wstring& what) = 0;
};

// An event argument holds its value directly or points to another VARIANT that does; one such step
// is followed. Whatever is not a string then, or is a null one, gives an empty text.
std::wstring TextOf(const VARIANT& value)
{
    const VARIANT& v = (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) ? *value.pvarVal : value;
    return v.vt == VT_BSTR && v.bstrVal != nullptr ? std::wstring(v.bstrVal) : std::wstring();
}

// Follows a reference as TextOf does. Anything but a 32-bit integer gives 0, which Session::Failed
// takes for an unreachable page, as it lies outside 400 to 599.
long NumberOf(const VARIANT& value)
{
    const VARIANT& v = (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) ? *value.pvarVal : value;
    return v.vt == VT_I4 ? v.lVal : 0;
}

// COM's Release: the object goes with its last reference.
template <class Object>
ULONG Released(Object* object, std::atomic<ULONG>& count) noexcept
{
    // The count is a member of the object, so it must not be read again after the delete; the
    // value to return is kept in a local. The delete goes through the static type Object, which
    // must therefore be the object's own type or have a virtual destructor.
    const ULONG left = --count;
    if (left == 0)
        delete object;
    return left;
}

// A COM object of one interface; COM owns it by its count.
template <class Interface>
class ComObject : public Interface {
public:
    // Released deletes through a ComObject pointer, so without a virtual destructor the members of
    // a derived class would not be destroyed.
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override
    {
        if (object == nullptr)
            return E_POINTER;
        // Knows IUnknown and the one Interface. An interface lying between the two in the
        // inheritance would be refused, so a class with a longer chain needs its own
        // QueryInterface.
        if (riid != IID_IUnknown && riid != __uuidof(Interface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return Released(this, count_); }

private:
    // Starts at 1: that reference belongs to whoever wrote new, who gives it up with Release, not
    // with delete.
    std::atomic<ULONG> count_{1};
};

// One object for every interface the control asks its container for. COM
// owns it by its count; the browser holds it while it lives.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch,
                          public IDocHostUIHandler {
public:
    // The window is borrowed: the site neither makes nor destroys it, and hands it to the control
    // as the parent to live in.
    explicit BrowserSite(HWND place) : place_(place) {}

    // Sets who hears the events; null ends it. The site does not own the receiver and can outlive
    // it, since the control holds references to the site, so the receiver must call this with null
    // before it goes.
    void Tell(PageEvents* events) { events_ = events; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override
    {
        if (object == nullptr)
            return E_POINTER;
        // Each base has its own table of methods, so the pointer has to be cast to the very base
        // asked for. IUnknown is answered through IOleClientSite every time, because COM compares
        // objects by that pointer and it must not vary.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2)
            *object = static_cast<IDispatch*>(this);
        else if (riid == __uuidof(IDocHostUIHandler))
            *object = static_cast<IDocHostUIHandler*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The one pair AddRef and Release overrides those of all five bases, so a reference taken
    // through any interface counts for the whole object.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return Released(this, count_); }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) noexcept override
    {
        // On failure the out pointer is still set, as COM callers may look at it; the other
        // methods here that have nothing to give do the same.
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
        // The frame handed out is this same object, and the control will release it, so it needs a
        // reference of its own.
        AddRef();
        *document = nullptr;
        ::GetClientRect(place_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        // The frame is the top-level window around the place, while GetWindow answers with the
        // place itself, also when asked through the frame interface.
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
    // Accepted without moving anything: the control's position and size are those CreateView gives
    // it.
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
    // S_FALSE says the key was not used here, so it goes on to be handled in the usual way.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) noexcept override { return S_FALSE; }

    // IDocHostUIHandler: the engine's own ways throughout, but for the
    // pages' window.external.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) noexcept override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) noexcept override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE HideUI() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) noexcept override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) noexcept override
    {
        if (key != nullptr)
            *key = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) noexcept override
    {
        if (target != nullptr)
            *target = nullptr;
        return E_NOTIMPL;
    }
    // Pages get the same IDispatch that receives the browser's events. A script's call to
    // window.external.MediaEvent comes here first, then to GetIDsOfNames for the number, then to
    // Invoke with it.
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** dispatch) noexcept override
    {
        if (dispatch == nullptr)
            return E_POINTER;
        *dispatch = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) noexcept override
    {
        // S_FALSE with a null result leaves the address as it was.
        if (out != nullptr)
            *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) noexcept override
    {
        if (out != nullptr)
            *out = nullptr;
        return S_FALSE;
    }

    // IDispatch, as the DWebBrowserEvents2 sink and as the pages'
    // window.external, whose one method MediaEvent(what) the watch script
    // reports through.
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
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override
    {
        // Exactly one name is taken: a count above 1 would mean named arguments, which MediaEvent
        // does not have.
        if (names == nullptr || ids == nullptr || count != 1)
            return E_INVALIDARG;
        if (::lstrcmpW(names[0], L"MediaEvent") != 0) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = MediaEventId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override
    {
        // The handlers build strings and call into the recovery, both of which may throw. This
        // method is noexcept, so an exception that got past the guard would end the program.
        return platform::GuardCallback<HRESULT>(S_OK, [&]() -> HRESULT {
            if (parameters == nullptr)
                return S_OK;
            // Arguments come last first.
            VARIANT* arguments = parameters->rgvarg;
            // Each case checks this count before it indexes the arguments, as the array holds no
            // more than was sent.
            const UINT count = parameters->cArgs;
            // Gives a borrowed pointer, without AddRef, good for the length of this call. The
            // caller must have checked that index is below count.
            auto frame = [&](UINT index) -> IDispatch* {
                return arguments[index].vt == VT_DISPATCH ? arguments[index].pdispVal : nullptr;
            };
            switch (member) {
            case MediaEventId:
                // Scripts can call this with any arguments: another count is ignored, and an
                // argument that is no string arrives as an empty word.
                if (count == 1 && events_ != nullptr)
                    events_->Media(TextOf(arguments[0]));
                return S_OK;
            case DISPID_NEWWINDOW3: { // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
                // With five parameters in reverse, bstrUrl, the fifth, is at 0 and Cancel, the
                // second, at 3.
                if (count < 5)
                    return S_OK;
                VARIANT& cancel = arguments[3];
                VARIANT& address = arguments[0];
                // The engine's own window is cancelled before the address is looked at, so a new
                // window without an address opens nowhere at all.
                if ((cancel.vt & VT_BYREF) != 0 && cancel.pboolVal != nullptr)
                    *cancel.pboolVal = VARIANT_TRUE;
                if (address.vt == VT_BSTR && address.bstrVal != nullptr && *address.bstrVal != L'\0')
                    platform::OpenAddress(Narrow(address.bstrVal));
                return S_OK;
            }
            case DISPID_BEFORENAVIGATE2: // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
                // Of seven parameters pDisp is at 6 and URL at 5. Cancel, at 0, is left alone, so
                // the navigation goes ahead whatever the receiver does.
                if (count >= 7 && events_ != nullptr)
                    events_->Starting(frame(6), TextOf(arguments[5]));
                return S_OK;
            case DISPID_NAVIGATEERROR: { // (pDisp, URL, Frame, StatusCode, Cancel)
                if (count < 5 || events_ == nullptr)
                    return S_OK;
                VARIANT& cancel = arguments[0];
                // Failed stands first in the condition so that the receiver hears of the error
                // even if there is no Cancel to write to. Setting Cancel keeps the engine from
                // showing its own error page. Of the five parameters, StatusCode is at 1 and pDisp
                // at 4.
                if (events_->Failed(frame(4), NumberOf(arguments[1])) && (cancel.vt & VT_BYREF) != 0 &&
                    cancel.pboolVal != nullptr)
                    *cancel.pboolVal = VARIANT_TRUE;
                return S_OK;
            }
            case DISPID_NAVIGATECOMPLETE2: // (pDisp, URL)
                if (count >= 2 && events_ != nullptr)
                    events_->Committed(frame(1), TextOf(arguments[0]));
                return S_OK;
            case DISPID_DOCUMENTCOMPLETE: // (pDisp, URL)
                if (count >= 2 && events_ != nullptr)
                    events_->Complete(frame(1), TextOf(arguments[0]));
                return S_OK;
            default: return S_OK;
            }
        });
    }

private:
    // Clear of the browser events' numbers.
    static constexpr DISPID MediaEventId = 1;
    // The creator's reference, which Browser holds in its site member and releases last.
    std::atomic<ULONG> count_{1};
    HWND place_;
    PageEvents* events_ = nullptr;
};

// What a browser keeps alive: the control, its site and the event link.
struct Browser {
    // Each pointer that is not null is one counted reference, given back by the destructor.
    // Members are filled in one by one while the control is made, so any of the later ones may
    // still be null.
    IOleObject* object = nullptr;
    IWebBrowser2* browser = nullptr;
    BrowserSite* site = nullptr;
    IConnectionPoint* events = nullptr;
    // Means something only while events is not null.
    DWORD cookie = 0;

    // Also takes down a browser that was only half made, when CreateView throws, hence the tests.
    // The event link ends first, so that closing the control sends no more events to the site.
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
            // Makes the control give up its hold on the site. The site's own reference is released
            // after this, so the site is there for whatever the control asks while closing.
            object->SetClientSite(nullptr);
            object->Release();
        }
        if (site != nullptr)
            site->Release();
    }
};

// The handle is a Browser pointer in disguise, stored by CreateView. A null handle gives a null
// pointer, which delete accepts.
Browser* BrowserOf(NativeHandle view)
{
    return reinterpret_cast<Browser*>(view);
}

std::string FailureText(HRESULT result)
{
    return "The web browser could not be started: " + platform::win32::SystemErrorText(static_cast<DWORD>(result));
}

// The name without its folder: C:\Apps\Player.exe gives Player.exe. The null module stands for the
// program itself, not for a library it has loaded.
std::string ExecutableFileName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Narrow(std::filesystem::path(std::wstring(path, length)).filename().wstring());
}

// Tells when the system's network list says the machine is connected again.
class NetworkWatch final : public ComObject<INetworkListManagerEvents> {
public:
    // Reads the present state first, then asks for changes, so the first event already has
    // something to be compared with. Any step may fail without an error to the caller: the watch
    // then reports nothing and the browser works without it.
    explicit NetworkWatch(std::function<void()> onConnected) : connected_(std::move(onConnected))
    {
        // {DCB00C01-570F-4A9B-8D69-199FDBA5723B}
        static constexpr CLSID NetworkListManager = {
            0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
        INetworkListManager* manager = nullptr;
        if (FAILED(::CoCreateInstance(NetworkListManager, nullptr, CLSCTX_ALL, __uuidof(INetworkListManager),
                                      reinterpret_cast<void**>(&manager))))
            return;
        NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
        if (SUCCEEDED(manager->GetConnectivity(&connectivity)))
            connected = connectivity != NLM_CONNECTIVITY_DISCONNECTED;
        IConnectionPointContainer* points = nullptr;
        if (SUCCEEDED(manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
            // Advise may take and drop references to this object while it is still being
            // constructed. That does no harm, as the base has already set the count to 1.
            if (SUCCEEDED(points->FindConnectionPoint(__uuidof(INetworkListManagerEvents), &point_)) &&
                FAILED(point_->Advise(static_cast<INetworkListManagerEvents*>(this), &cookie_))) {
                // A link that failed is dropped here, so that point_ being set means there is a
                // link to end, with cookie_ as its key.
                point_->Release();
                point_ = nullptr;
            }
            points->Release();
        }
        manager->Release();
    }
    // Ends the link; COM lets go of the object by its count.
    void Stop()
    {
        // The callback goes first: somebody may still hold a reference after Stop, and a late
        // ConnectivityChanged must not call into an owner that is gone. A second call to Stop
        // finds both members empty and does nothing.
        connected_ = nullptr;
        if (point_ != nullptr) {
            point_->Unadvise(cookie_);
            point_->Release();
            point_ = nullptr;
        }
    }

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) noexcept override
    {
        return platform::GuardCallback<HRESULT>(S_OK, [&]() -> HRESULT {
            const bool was = connected;
            connected = connectivity != NLM_CONNECTIVITY_DISCONNECTED;
            // Only the step from disconnected to connected counts. A change from local to internet
            // access is connected on both sides and is not reported.
            if (connected && !was && connected_)
                connected_();
            return S_OK;
        });
    }

    // True until the system says otherwise. If the state could not be read, the first "connected"
    // event is thus not taken for a return of the network.
    bool connected = true;

private:
    std::function<void()> connected_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

// Names the window property through which OnTimer, a static function that gets only the window,
// finds its Session.
constexpr const wchar_t* SessionProperty = L"ToolkitBrowserSession";
// Timer numbers are counted per window, so this one has to be unique among the timers of the place
// window only.
constexpr UINT_PTR RetryTimer = 1;

// Two interface pointers to one object may differ, so both are asked for IUnknown, the one pointer
// COM keeps the same for an object. Null equals nothing, not even another null, so an event
// without a frame is never taken for the main page's.
bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second));
    // The test for null keeps two objects that both failed to answer from passing as the same.
    const bool same = first != nullptr && first == second;
    if (first != nullptr)
        first->Release();
    if (second != nullptr)
        second->Release();
    return same;
}

// The page's document, or null while it has none.
IHTMLDocument2* DocumentOf(IWebBrowser2* browser)
{
    // The caller must release what it gets. Null also comes back when the control shows something
    // that is not an HTML document.
    IDispatch* dispatch = nullptr;
    IHTMLDocument2* document = nullptr;
    if (SUCCEEDED(browser->get_Document(&dispatch)) && dispatch != nullptr) {
        dispatch->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&document));
        dispatch->Release();
    }
    return document;
}

void WriteDocument(IHTMLDocument2* document, const std::wstring& html)
{
    // The document's write takes an array of VARIANTs, here with a single element holding the
    // whole text.
    SAFEARRAY* parts = ::SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (parts == nullptr)
        return;
    VARIANT* part = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(parts, reinterpret_cast<void**>(&part)))) {
        part->vt = VT_BSTR;
        // The string now belongs to the array and must not be freed separately.
        part->bstrVal = ::SysAllocString(html.c_str());
        ::SafeArrayUnaccessData(parts);
        document->write(parts);
        // Ends the writing; until then the document counts as still loading and would wait for
        // more text.
        document->close();
    }
    ::SafeArrayDestroy(parts); // frees the string too
}

// Runs code in the page's own global scope, as if the page had brought it. Its result is thrown
// away, and a failure is not reported: the page then simply goes without the script.
void RunScript(IHTMLDocument2* document, const std::wstring& code)
{
    IHTMLWindow2* window = nullptr;
    if (FAILED(document->get_parentWindow(&window)) || window == nullptr)
        return;
    BSTR text = ::SysAllocString(code.c_str());
    BSTR language = ::SysAllocString(L"JavaScript");
    VARIANT result;
    ::VariantInit(&result);
    window->execScript(text, language, &result);
    ::VariantClear(&result);
    ::SysFreeString(language);
    ::SysFreeString(text);
    window->Release();
}

} // namespace

// What the control does, told to the recovery; its own page is an empty
// document that the page's text is written into.
struct TWebBrowser::Session final : TBrowserRecovery::Host, PageEvents {
    // From here on the place window, the site and the network watch each hold a pointer to this
    // Session, and the destructor has to undo all three. The browser's site must exist by now.
    Session(Browser& shown, HWND placeWindow) : browser(shown), place(placeWindow), recovery(*this)
    {
        ::SetPropW(place, SessionProperty, this);
        browser.site->Tell(this);
        network = new NetworkWatch([this] { recovery.NetworkAvailable(); });
    }
    // Cuts every way in before the members go: the timer and the property OnTimer looks up, the
    // site's events, and the network callback. The recovery is a member and is destroyed after
    // this body, so nothing can reach it half gone.
    ~Session() override
    {
        ::KillTimer(place, RetryTimer);
        ::RemovePropW(place, SessionProperty);
        browser.site->Tell(nullptr);
        network->Stop();
        network->Release();
    }
    // The window property, the site and the network callback hold this address, so a Session must
    // stay where it was made.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void LoadAddress(const std::string& address) override
    {
        // Cleared before Open, so that the events of this navigation count as a real page's even
        // if an own page was still on its way.
        ownPage = OwnPage::None;
        Open(Widen(address));
    }
    void ShowOwnPage(const std::string& html) override
    {
        // The text waits here until Complete reports the empty document, since there is nothing to
        // write into before that. Both members are set ahead of Open because its events are judged
        // by them.
        ownPageText = Widen(html);
        ownPage = OwnPage::Asked;
        Open(L"about:blank");
    }
    // Setting the timer again under the same number replaces the one running, so at most one is
    // pending and the last delay holds.
    void ArmTimer(std::chrono::milliseconds delay) override
    {
        ::SetTimer(place, RetryTimer, static_cast<UINT>(delay.count()), platform::GuardedCallback<&OnTimer>);
    }
    void DisarmTimer() override { ::KillTimer(place, RetryTimer); }

    // A window timer repeats until killed, but the recovery wants a single shot. It is killed
    // before TimerFired and not after, or a timer armed anew in there would be killed with it.
    static void CALLBACK OnTimer(HWND window, UINT, UINT_PTR, DWORD)
    {
        ::KillTimer(window, RetryTimer);
        if (auto* session = static_cast<Session*>(::GetPropW(window, SessionProperty)))
            session->recovery.TimerFired();
    }

    void Starting(IDispatch* frame, const std::wstring& address) override
    {
        // Frames within the page, such as embedded ones, are left out: the recovery follows the
        // main page only.
        if (!SameObject(frame, browser.browser))
            return;
        // The empty document behind an own page is no load of a station's page, so the recovery is
        // not told of it.
        if (ownPage != OwnPage::None && address == L"about:blank")
            return;
        // Any other address replaces an own page still awaited; its text will then not be written.
        ownPage = OwnPage::None;
        recovery.LoadStarted();
    }
    // Reports to the recovery what kind of failure it was: a status of 404 becomes ErrorStatus
    // with 404, while a negative system code or a 0 becomes Unreachable. True keeps the engine's
    // error page away; failures of inner frames get false and are left to the engine.
    bool Failed(IDispatch* frame, long status) override
    {
        if (!SameObject(frame, browser.browser))
            return false;
        // With an own page already asked for, this failure is kept from the recovery, but the
        // engine's page is still suppressed so as not to take the own page's place.
        if (ownPage != OwnPage::None)
            return true;
        // An HTTP error would get the engine's own page in its own words.
        if (status >= 400 && status <= 599)
            recovery.LoadFailed(TPageTrouble::ErrorStatus, static_cast<int>(status));
        else
            recovery.LoadFailed(TPageTrouble::Unreachable);
        return true;
    }
    void Committed(IDispatch* frame, const std::wstring&) override
    {
        // Ends the load's time limit: a page still completing is shown.
        if (SameObject(frame, browser.browser) && ownPage == OwnPage::None)
            recovery.PageShown();
    }
    void Complete(IDispatch* frame, const std::wstring& address) override
    {
        if (!SameObject(frame, browser.browser))
            return;
        IHTMLDocument2* document = DocumentOf(browser.browser);
        // The own page's empty document is ready. The state returns to None before the text is
        // written, so whatever is navigated to next is treated as a real page again.
        if (ownPage != OwnPage::None && address == L"about:blank") {
            ownPage = OwnPage::None;
            if (document != nullptr)
                WriteDocument(document, ownPageText);
        } else if (ownPage == OwnPage::None) {
            // Committed has usually said this already, so the recovery can hear PageShown twice
            // for one load.
            recovery.PageShown();
            if (document != nullptr)
                RunScript(document, Widen(MediaWatchScript("function (what) { window.external.MediaEvent(what); }")));
        }
        // DocumentOf gave a reference, which is returned on every path, also when the document was
        // not used.
        if (document != nullptr)
            document->Release();
    }
    // Fed by the script Complete puts into the page. Since a page can call window.external itself,
    // other words are passed over in silence.
    void Media(const std::wstring& what) override
    {
        if (what == L"playing")
            recovery.MediaPlaying();
        else if (what == L"stopped")
            recovery.MediaStopped();
    }

    // Throws only if the control refuses the address at once. A page that fails later does so
    // through Failed, after this has returned.
    void Open(const std::wstring& address)
    {
        BSTR text = ::SysAllocString(address.c_str());
        VARIANT empty;
        ::VariantInit(&empty);
        // The four empty values stand for flags, target frame, post data and headers; one VARIANT
        // serves for all of them.
        const HRESULT result = browser.browser->Navigate(text, &empty, &empty, &empty, &empty);
        ::SysFreeString(text);
        if (FAILED(result))
            throw Exception("The page could not be opened: " +
                            platform::win32::SystemErrorText(static_cast<DWORD>(result)));
    }

    // Borrowed: the TWebBrowser owns it through view_ and must destroy the Session first, as the
    // destructor here still uses the site.
    Browser& browser;
    HWND place;
    TBrowserRecovery recovery;
    // Held by one counted reference, so it is released and never deleted directly.
    NetworkWatch* network = nullptr;
    // Asked from ShowOwnPage until the empty document is complete or another navigation takes
    // over.
    enum class OwnPage { None, Asked } ownPage = OwnPage::None;
    std::wstring ownPageText;
};

// Checks at once that the layout has a browser's place under this name, not only when a page is
// first wanted. Without a native record the object stays idle, and Prepare and Navigate do
// nothing.
TWebBrowser::TWebBrowser(TForm* Owner, const std::string& Name) : TControl(Owner, Name)
{
    if (Native() != nullptr)
        win32::Expect(*this, layout::Kind::Browser, "place for a browser");
}

TWebBrowser::~TWebBrowser()
{
    // The Session goes first, as its destructor still needs the browser's site and the place
    // window.
    session_.reset();
    // The place keeps a plain pointer to the control without a reference. It is cleared before the
    // control is deleted, or TranslateBrowserKey would follow it to a released object.
    if (view_ != nullptr && Native() != nullptr)
        ::SetWindowLongPtrW(win32::RecordOf(Native())->window, GWLP_USERDATA, 0);
    delete BrowserOf(view_);
}

namespace win32 {

// For the message loop: true means the page used the key and the message needs no further
// handling. The focus is usually in a window deep inside the control, so the search climbs from
// the message's window through its parents to the place.
bool TranslateBrowserKey(MSG& message)
{
    for (HWND window = message.hwnd; window != nullptr; window = ::GetParent(window)) {
        wchar_t name[32] = {};
        ::GetClassNameW(window, name, 32);
        if (::lstrcmpW(name, L"ToolkitBrowserPlace") != 0)
            continue;
        // Null before the control is made and again once its TWebBrowser is destroyed; the key
        // then takes the normal way. The pointer is the IWebBrowser2 itself, not the Browser that
        // view_ holds, and is not to be released here.
        auto* browser = reinterpret_cast<IWebBrowser2*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        IOleInPlaceActiveObject* active = nullptr;
        if (browser == nullptr ||
            FAILED(browser->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))))
            return false;
        // Compared with S_OK and not tested with SUCCEEDED: S_FALSE is a success code too, but
        // means the key was not used.
        const bool taken = active->TranslateAccelerator(&message) == S_OK;
        active->Release();
        return taken;
    }
    return false;
}

} // namespace win32

// Makes the control in a fixed order: object, site, activation in the place, then the browser
// interface, the events and the Session. Must run only once for an object, which Prepare and
// Navigate see to by testing view_.
void TWebBrowser::CreateView()
{
    win32::ControlRecord& place = win32::Expect(*this, layout::Kind::Browser, "place for a browser");
    // Station pages need the standards engine, asked for before the first
    // control is made; a value that cannot be stored leaves the old engine.
    static const bool modernEngine = platform::win32::RequestModernBrowserEngine(ExecutableFileName());
    (void)modernEngine;

    // Owned locally until everything that can fail is done, so an exception on the way releases
    // what was made so far.
    auto browser = std::make_unique<Browser>();
    HRESULT result = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                        reinterpret_cast<void**>(&browser->object));
    if (FAILED(result))
        throw Exception(FailureText(result));
    browser->site = new BrowserSite(place.window);
    // The control asks its site for the window and frame to live in, so the site must be set
    // before the activation below.
    result = browser->object->SetClientSite(static_cast<IOleClientSite*>(browser->site));
    if (SUCCEEDED(result)) {
        RECT area{};
        ::GetClientRect(place.window, &area);
        result = browser->object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(browser->site),
                                         0, place.window, &area);
    }
    if (SUCCEEDED(result))
        result = browser->object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser->browser));
    // One test for three steps: each runs only if the one before it succeeded, so result still
    // holds the code of the first that failed.
    if (FAILED(result))
        throw Exception(FailureText(result));
    RECT area{};
    ::GetClientRect(place.window, &area);
    browser->browser->put_Left(0);
    browser->browser->put_Top(0);
    // A client area starts at 0, 0, so its right and bottom edges are its width and height: an
    // area of 640 by 480 has right 640 and bottom 480.
    browser->browser->put_Width(area.right);
    browser->browser->put_Height(area.bottom);
    browser->browser->put_Silent(VARIANT_TRUE); // no script-error boxes

    // Without events the pages still show; only new windows stay the
    // engine's own.
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(browser->browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
        if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &browser->events)) &&
            FAILED(browser->events->Advise(static_cast<IDispatch*>(browser->site), &browser->cookie))) {
            // Without a link the connection point is dropped, because the Browser's destructor
            // takes a set events member as a link to end.
            browser->events->Release();
            browser->events = nullptr;
        }
        points->Release();
    }
    // The message loop finds the control by its place, to hand it the keys
    // meant for the page (Tab, Enter, the editing keys).
    ::SetWindowLongPtrW(place.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser->browser));
    // Ownership passes to view_ here, and the release below only ends the local hold. The Session
    // gets a reference and does not delete the browser.
    view_ = reinterpret_cast<NativeHandle>(browser.get());
    session_ = std::make_unique<Session>(*browser.release(), place.window);
}

void TWebBrowser::Prepare()
{
    // Calling this again is harmless: a control already made is kept.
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
    // The address goes through the recovery, not straight to Open, so that failures and retries
    // are counted against it; the recovery acts on the control through the Session's Host methods.
    session_->recovery.Navigate(URL);
    // The keys go to the page from now on; the window's shortcuts still
    // come first (the message loop translates them before the control).
    HWND place = win32::Expect(*this, layout::Kind::Browser, "place for a browser").window;
    // The control's window is the place's first child. A hidden place does not take the focus,
    // which would otherwise leave the visible controls for a page nobody sees.
    if (HWND control = ::GetWindow(place, GW_CHILD); control != nullptr && ::IsWindowVisible(place))
        ::SetFocus(control);
}

} // namespace toolkit
