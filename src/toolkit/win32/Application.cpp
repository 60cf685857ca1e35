#include "toolkit/Application.h"

#include "toolkit/Guard.h"
#include "toolkit/win32/DialogKeys.h"
#include "toolkit/win32/Native.h"

#include "platform/Callbacks.h"
#include "platform/ProgramIdentity.h"
#include "platform/win32/WideText.h"

#include <commctrl.h>
#include <ole2.h>

namespace toolkit {

using platform::win32::Widen;

namespace {
TApplication theApplication;

// The form whose window is `window` or holds it (a control, the browser).
TForm* FormOf(HWND window)
{
    HWND root = window != nullptr ? ::GetAncestor(window, GA_ROOT) : nullptr;
    if (root == nullptr)
        return nullptr;
    wchar_t name[32] = {};
    ::GetClassNameW(root, name, 32);
    if (::lstrcmpW(name, L"ToolkitForm") != 0)
        return nullptr;
    return reinterpret_cast<TForm*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

} // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() : native_(std::make_unique<Native>()) {}

TApplication::~TApplication()
{
    if (native_->comStarted)
        ::OleUninitialize();
}

void TApplication::Initialize(const TApplicationIdentity& identity)
{
    identity_ = identity;
    platform::SetProgramIdentity({identity.name, identity.programFolder});
    terminated_ = false;
    quitPosted_ = false;
    platform::SetCallbackErrorReporter(&ReportException);
    // The browser control and the picture decoder are COM objects; OLE for
    // the browser's in-place activation.
    if (!native_->comStarted)
        native_->comStarted = SUCCEEDED(::OleInitialize(nullptr));
    // The manifest asks for the common controls of version 6: their
    // buttons and statics are registered once the library is loaded.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    if (identity.registerResources != nullptr)
        identity.registerResources();
}

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    forms_.push_back(std::move(form));
}

bool TApplication::Native::TranslateForForms(MSG& message)
{
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return false;
    TForm* form = FormOf(message.hwnd);
    if (form == nullptr)
        return false;
    // The window's shortcuts before the control with the focus sees the
    // key, so that they work while the browser has it.
    TForm::Native& native = form->Backend();
    if (native.accelerators != nullptr && ::TranslateAcceleratorW(native.window, native.accelerators, &message))
        return true;
    // Tab, the arrows, access keys and Escape as in dialogs.
    if (win32::HandleDialogKey(*form, message))
        return true;
    // Then the page's own keys, as the browser control expects of its host.
    return win32::TranslateBrowserKey(message);
}

void TApplication::Native::RunLoop(const std::function<bool()>& done)
{
    MSG message{};
    while (!done()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // For the outer loops too.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (got < 0)
            return;
        if (TranslateForForms(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TApplication::ProcessMessages()
{
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that runs the program.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (native_->TranslateForForms(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TApplication::Run()
{
    if (!terminated_ && MainForm() != nullptr) {
        MainForm()->Show();
        native_->RunLoop([] { return false; });
    }
    DestroyForms();
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (quitPosted_)
        return;
    quitPosted_ = true;
    // A quit request comes once what is already queued has been handled;
    // modal windows hide as their loops end, and an open menu closes.
    ::PostQuitMessage(0);
    ::EndMenu();
}

namespace {

void RunMessageBox(const std::string& text, UINT icon)
{
    // The program's active window (a modal dialog over the main window),
    // else the main window while it is on screen.
    HWND owner = FormOf(::GetActiveWindow()) != nullptr ? ::GetActiveWindow() : nullptr;
    TForm* main = Application->MainForm();
    if (owner == nullptr && main != nullptr && main->Visible())
        owner = main->Backend().window;
    ::MessageBoxW(owner, Widen(text).c_str(), Widen(Application->Title()).c_str(),
                  MB_OK | icon | (owner == nullptr ? MB_TASKMODAL : 0));
}

} // namespace

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
}

void TApplication::ShowException(const std::string& message)
{
    RunMessageBox(ErrorReportText(message), MB_ICONERROR);
}

void TApplication::ShowMessage(const std::string& text)
{
    RunMessageBox(text, 0);
}

} // namespace toolkit
