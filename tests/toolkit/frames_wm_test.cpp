// The dialogs' frames under a real window manager (openbox): a dialog can
// be closed, not resized nor maximised; minimised all the same (openbox
// leaves minimising to the user whatever the hints say), it comes back at
// once with the main window it took along. Runs on a display of its own with the
// window manager (the test dialog_frames_under_openbox).
#include "Fixture.h"

#include "toolkit/gtk/Native.h"

#include <gdk/gdkx.h> // after gtkmm: Xlib defines macros such as None
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace contract {
namespace {

Display* XDisplay()
{
    return gdk_x11_get_default_xdisplay();
}

::Window Xid(const toolkit::TForm& form)
{
    return gdk_x11_window_get_xid(toolkit::gtk::WindowOf(form).get_window()->gobj());
}

std::vector<unsigned long> Property(::Window window, const char* name)
{
    std::vector<unsigned long> values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(XDisplay(), window, XInternAtom(XDisplay(), name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    return values;
}

bool Has(const std::vector<unsigned long>& atoms, const char* name)
{
    const Atom wanted = XInternAtom(XDisplay(), name, False);
    for (unsigned long atom : atoms)
        if (atom == wanted)
            return true;
    return false;
}

// The state the window manager gives the window: 1 normal, 3 minimised.
long WmState(::Window window)
{
    const std::vector<unsigned long> state = Property(window, "WM_STATE");
    return state.empty() ? 0 : static_cast<long>(state.front());
}

// The window the manager says is active, 0 for none.
unsigned long ManagersActiveWindow()
{
    const std::vector<unsigned long> active = Property(DefaultRootWindow(XDisplay()), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

// Whether the window manager is far enough up to manage windows: one of
// the test's own, mapped, gets its WM_STATE. The manager names itself on
// the root window before it manages anything.
bool ManagesWindows()
{
    const ::Window probe = XCreateSimpleWindow(XDisplay(), DefaultRootWindow(XDisplay()), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(XDisplay(), probe);
    XFlush(XDisplay());
    const bool managed = RunUntil([&] { return WmState(probe) == NormalState; }, std::chrono::seconds(30));
    XDestroyWindow(XDisplay(), probe);
    XFlush(XDisplay());
    return managed;
}

void AskTheWindowManager(::Window window, const char* message, long first, long second = 0)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(XDisplay(), message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(XDisplay(), DefaultRootWindow(XDisplay()), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(XDisplay());
}

TEST(UnderAWindowManager, ADialogCannotBeMinimisedNorTakeTheMainWindowAlong)
{
    if (std::getenv("KALMEO_WINDOW_MANAGER") == nullptr)
        GTEST_SKIP() << "needs a window manager: run by dialog_frames_under_openbox";
    StartToolkit();
    TMain* main = nullptr;
    TDialog* dialog = nullptr;
    toolkit::Application->CreateForm(main);
    toolkit::Application->CreateForm(dialog);
    ASSERT_TRUE(RunUntil([] { return !Property(DefaultRootWindow(XDisplay()), "_NET_SUPPORTING_WM_CHECK").empty(); }))
        << "no window manager came up";
    ASSERT_TRUE(ManagesWindows()) << "the window manager came up but manages no window";

    // The request works on a window that may be minimised.
    main->Show();
    ASSERT_TRUE(RunUntil([&] { return WmState(Xid(*main)) == NormalState && Active(*main); }))
        << "the main window was not managed: WM_STATE " << WmState(Xid(*main)) << ", active " << Active(*main)
        << ", the manager's active window " << std::hex << ManagersActiveWindow() << ", ours " << Xid(*main);
    EXPECT_TRUE(Has(Property(Xid(*main), "_NET_WM_ALLOWED_ACTIONS"), "_NET_WM_ACTION_MINIMIZE"));
    XIconifyWindow(XDisplay(), Xid(*main), DefaultScreen(XDisplay()));
    XFlush(XDisplay());
    ASSERT_TRUE(RunUntil([&] { return WmState(Xid(*main)) == IconicState; })) << "the main window did not minimise";
    main->Show();
    ASSERT_TRUE(RunUntil([&] { return WmState(Xid(*main)) == NormalState; }));

    std::vector<unsigned long> allowed;
    Script script;
    script
        .Step("the dialog managed", [&] { return WmState(Xid(*dialog)) == NormalState && Active(*dialog); },
              [&] {
                  allowed = Property(Xid(*dialog), "_NET_WM_ALLOWED_ACTIONS");
                  XIconifyWindow(XDisplay(), Xid(*dialog), DefaultScreen(XDisplay()));
                  // Handled in turn: once the dialog is above, the request
                  // before has been answered.
                  AskTheWindowManager(Xid(*dialog), "_NET_WM_STATE", 1,
                                      static_cast<long>(XInternAtom(XDisplay(), "_NET_WM_STATE_ABOVE", False)));
              })
        .Step("the requests handled",
              [&] { return Has(Property(Xid(*dialog), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"); },
              [] {})
        // Openbox minimises a dialog whatever its hints say, and the window
        // it belongs to with it: the toolkit brings them back.
        .Step("the dialog and the main window on screen",
              [&] { return WmState(Xid(*dialog)) == NormalState && WmState(Xid(*main)) == NormalState; },
              [&] { dialog->Close(); })
        .Step("the dialog closed", [&] { return !ShownVisible(*dialog); });
    script.Start();
    dialog->ShowModal();
    EXPECT_TRUE(RunUntil([&] { return script.Finished(); })) << script.Pending();
    EXPECT_TRUE(Has(allowed, "_NET_WM_ACTION_CLOSE"));
    EXPECT_FALSE(Has(allowed, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(Has(allowed, "_NET_WM_ACTION_RESIZE"));
    toolkit::Application->Terminate();
    toolkit::Application->Run();
}

} // namespace
} // namespace contract
