// What a new user meets first, on the built executable: the error box's icon
// as the accessibility tree shows it, one click on the menu bar, boxes that
// cannot get lost at start-up, Escape in the dialogs.
#include "DemoPortal.h"
#include "Language.h"
#include "TestEnvironment.h"
#include "ScreenWindows.h"
#include "X11Input.h"

#include <atspi/atspi.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h> // after gtest: Xlib defines macros such as None
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Runs the built player as a child process and looks at it from two sides: window properties
// through ScreenWindows and the accessibility tree through libatspi. The bus for that tree is
// shared by the whole process and has to be up before a player starts, since its address reaches
// the child in the environment copied at the spawn. A test then waits for a window, finds the
// program's application object by process id, searches the tree below it for a box, menu item or
// picture, and answers with keys or clicks. Settings and portal must be in place before the player
// starts, so the order of declarations matters here.
extern char** environ;

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both lists are held as copies whose characters are writable and stay alive until the call
// returns; argv and envp merely point into them. The list of arguments must not be empty, as its
// first entry names the program. The caller owns the returned pid and has to reap it, which Stop
// does.
pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::string>& environment)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // Both arrays are read up to a null pointer, so each needs one at its end.
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH for a name without a slash, such as dbus-daemon, and takes a
    // full path as it is. It returns an error number, 0 for success.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

// Asks the child to end and waits until it has, so that it neither lingers as a zombie nor runs on
// into the next test. The guard matters for a pid still at -1: kill with -1 would signal every
// process this user may signal.
void Stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// The environment of this process without NO_AT_BRIDGE, so that the
// program's accessibility tree is exported.
std::vector<std::string> EnvironmentWithAccessibility()
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // The 13 characters include the equals sign, so a variable whose name merely begins the
        // same way is kept.
        if (std::strncmp(*variable, "NO_AT_BRIDGE=", 13) != 0)
            environment.emplace_back(*variable);
    }
    return environment;
}

// A private accessibility bus with its registry, as a desktop session runs
// them, for this process's lifetime: the program exports its tree there and
// the test reads it with libatspi.
class AccessibilityBus {
public:
    // The static is built on the first call and destroyed at normal process exit, so later players
    // find the same bus running.
    static AccessibilityBus& Get()
    {
        static AccessibilityBus bus;
        return bus;
    }
    ~AccessibilityBus()
    {
        // The registry is a client of the daemon and goes first. The directory with the socket is
        // a member, so it is destroyed after this body, when both processes have ended.
        Stop(registry_);
        Stop(daemon_);
    }

private:
    AccessibilityBus()
    {
        const std::string socket = (dir_.Path() / "bus").string();
        const std::string address = "unix:path=" + socket;
        // Has to come before the first Spawn, because a child gets the environment as it is at
        // that moment. libatspi in this process reads the same variable in atspi_init.
        setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
        // With --nofork the daemon remains the process whose pid Spawn returned; had it forked
        // into the background, Stop would signal the wrong one.
        daemon_ = Spawn({"dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf", "--nofork",
                         "--nopidfile", "--address=" + address},
                        EnvironmentWithAccessibility());
        // The daemon makes the socket file when it starts to listen, so the file's presence shows
        // that a client can connect.
        if (!WaitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(15)))
            throw std::runtime_error("the accessibility bus did not start");
        registry_ = Spawn({"/usr/libexec/at-spi2-registryd"}, EnvironmentWithAccessibility());
        // The first flag makes this end the client in the handshake. The second sends the Hello
        // call that a message bus demands before it serves a connection.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection == nullptr)
            throw std::runtime_error("cannot reach the accessibility bus");
        // A started process is not yet a registered one, so the bus is asked until the registry
        // owns its name. A failed call gives a null reply, leaves `has` at FALSE and counts as
        // "not yet". The call takes over the floating argument tuple; the reply is ours to
        // release.
        bool owned = WaitUntil([&] {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.a11y.atspi.Registry"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                nullptr, nullptr);
            gboolean has = FALSE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        }, std::chrono::seconds(15));
        // Needed for the question above and nothing else; released before the result is judged, so
        // the throw below does not leak it.
        g_object_unref(connection);
        if (!owned)
            throw std::runtime_error("the accessibility registry did not start");
        // Comes last, so that libatspi finds both the bus and the registry in place when it
        // connects.
        atspi_init();
        // A program that does not answer fails the test instead of holding it.
        atspi_set_timeout(5000, 5000);
    }

    TempDir dir_;
    // Both stay at -1 until their process is started, a value that Stop ignores.
    pid_t daemon_ = -1;
    pid_t registry_ = -1;
};

// An accessible object, released when it goes.
class Accessible {
public:
    Accessible() = default;
    // Takes over the caller's reference, null included. A pointer that is merely borrowed needs
    // g_object_ref first, as in Find.
    explicit Accessible(AtspiAccessible* object) : object_(object) {}
    // Declaring the moves rules out copies, so one reference has one owner and is released once.
    Accessible(Accessible&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Accessible& operator=(Accessible&& other) noexcept
    {
        // The old object goes to `other` and is released when that one is destroyed.
        std::swap(object_, other.object_);
        return *this;
    }
    ~Accessible()
    {
        if (object_ != nullptr)
            g_object_unref(object_);
    }
    explicit operator bool() const { return object_ != nullptr; }
    AtspiAccessible* get() const { return object_; }

    // From here on the methods hand object_ straight to libatspi, so an empty Accessible must be
    // tested before use. They pass no GError, so a failure shows in the returned value alone.
    AtspiRole Role() const { return atspi_accessible_get_role(object_, nullptr); }
    std::string Name() const
    {
        // The string is newly allocated for the caller, and a null one is read as an empty name.
        gchar* name = atspi_accessible_get_name(object_, nullptr);
        std::string text = name != nullptr ? name : "";
        g_free(name);
        return text;
    }
    bool Showing() const
    {
        AtspiStateSet* states = atspi_accessible_get_state_set(object_);
        bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        return showing;
    }
    // Screen rectangle; empty without a component.
    AtspiRect Extents() const
    {
        // Starts as all zeros, so an object without a component has width 0. The menu-bar test
        // checks for that before it clicks.
        AtspiRect rect{};
        if (AtspiComponent* component = atspi_accessible_get_component_iface(object_)) {
            if (AtspiRect* found = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                rect = *found;
                g_free(found);
            }
            g_object_unref(component);
        }
        return rect;
    }
    // The size of the picture it reports, or -1 x -1.
    std::pair<int, int> ImageSize() const
    {
        std::pair<int, int> size{-1, -1};
        if (AtspiImage* image = atspi_accessible_get_image_iface(object_)) {
            if (AtspiPoint* found = atspi_image_get_image_size(image, nullptr)) {
                size = {found->x, found->y};
                g_free(found);
            }
            g_object_unref(image);
        }
        return size;
    }

    // The first match depth first, this object included; each question is
    // a call into the program, so the walk stops there.
    Accessible Find(const std::function<bool(const Accessible&)>& match) const
    {
        // The result gets a reference of its own, because this object keeps and later releases the
        // one it has. A found child therefore outlives the loop variable it came from.
        if (match(*this))
            return Accessible(static_cast<AtspiAccessible*>(g_object_ref(object_)));
        int count = atspi_accessible_get_child_count(object_, nullptr);
        for (int i = 0; i < count; ++i) {
            // The tree belongs to a running program, so a child may be gone by the time it is
            // asked for. Null is skipped here and does not reach `match`.
            Accessible child(atspi_accessible_get_child_at_index(object_, i, nullptr));
            if (!child)
                continue;
            if (Accessible found = child.Find(match))
                return found;
        }
        return Accessible();
    }

private:
    AtspiAccessible* object_ = nullptr;
};

// Both roles count, so the checks do not depend on which of them the toolkit gives an image.
bool IsPicture(const Accessible& object)
{
    return object.Role() == ATSPI_ROLE_ICON || object.Role() == ATSPI_ROLE_IMAGE;
}

// The running program, with its accessibility tree exported.
class Player {
public:
    Player()
    {
        // The bus address must be in this process's environment before the child's copy is taken.
        // The constructor returns once the process exists; its windows and its tree come later and
        // have to be waited for.
        AccessibilityBus::Get();
        pid_ = Spawn({(BinaryDir() / "kalmeo-player").string()}, EnvironmentWithAccessibility());
    }
    // Nothing else waits for this pid, so a player that has already ended by itself is still there
    // to be reaped.
    ~Player() { Stop(pid_); }

    // The program's application object in the tree, read afresh.
    Accessible Application() const
    {
        Accessible found;
        WaitUntil([&] {
            // No main loop runs in the test, so messages already queued for it are handled here;
            // FALSE keeps the call from blocking when there are none.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            Accessible desktop(atspi_get_desktop(0));
            // A child list remembered from the round before would hide a program that has
            // registered since.
            atspi_accessible_clear_cache(desktop.get());
            int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
            for (int i = 0; i < count && !found; ++i) {
                Accessible application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
                // The process id picks out this player even if another program, such as one from
                // an earlier test, is still listed. Moving the match into `found` also ends the
                // loop.
                if (application && atspi_accessible_get_process_id(application.get(), nullptr) == guint(pid_))
                    found = std::move(application);
            }
            return bool(found);
        }, std::chrono::seconds(15));
        // Empty if the 15 seconds ran out; the tests assert on that.
        return found;
    }

private:
    pid_t pid_ = -1;
};

// Being declared in this namespace, it hides the function of the same name that the using
// directive brings in. The qualified call inside is needed, as a plain one would call this
// function again.
void PressKeys(Window window, const std::string& keys)
{
    testing_support::PressKeys(window, keys);
}

// As a person clicks: press, about 100 ms, release.
void ClickAt(int x, int y)
{
    // One xdotool process runs the whole chain in order, so no process start stretches the time
    // between press and release. The coordinates are those of the screen, as Extents gives them.
    RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "sleep", "0.1", "mouseup", "1"});
}

// The application icon as the window manager gets it, from the layouts' picture.
std::vector<long> ApplicationIcon()
{
    // Builds the layout of the _NET_WM_ICON property: width, height, then one value per pixel, row
    // by row. A 48 x 48 picture gives 2 + 2304 = 2306 entries. A file that cannot be read gives an
    // empty list, which the size assertion in the test reports.
    GdkPixbuf* picture = gdk_pixbuf_new_from_file((SourceDir() / "forms" / "icon.png").c_str(), nullptr);
    if (picture == nullptr)
        return {};
    const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    std::vector<long> icon = {width, height};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows start `stride` bytes apart, which can be more than width times channels because
            // of padding.
            const guchar* p = pixels + y * stride + x * channels;
            // A picture without an alpha channel counts as opaque. Opaque red, with bytes ff 00
            // 00, becomes 0xffff0000.
            const unsigned long alpha = channels == 4 ? p[3] : 0xff;
            icon.push_back(static_cast<long>(alpha << 24 | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]));
        }
    }
    g_object_unref(picture);
    return icon;
}

// The list may hold several icons in a row, each with its width and height in front. With a 16 x
// 16 icon before a 48 x 48 one, the first takes 2 + 256 = 258 entries, so the second header is
// read at index 258 and its size comes to 2306. The size is compared first, so std::equal does not
// run past the end of the list.
bool IconListHas(const std::vector<long>& list, const std::vector<long>& icon)
{
    for (std::size_t at = 0; at + 2 <= list.size();) {
        const std::size_t size = 2 + static_cast<std::size_t>(list[at]) * static_cast<std::size_t>(list[at + 1]);
        // Format-32 items come as longs; only their low 32 bits count.
        if (size == icon.size() && at + size <= list.size() &&
            std::equal(icon.begin(), icon.end(), list.begin() + long(at),
                       [](long a, long b) { return (a & 0xffffffffL) == (b & 0xffffffffL); }))
            return true;
        // Even an icon given as 0 x 0 moves the position on by its 2 header entries.
        at += size;
    }
    return false;
}

// The name lang with value 1 gives "lang"=dword:00000001 and a line end. A negative value is
// printed as its bit pattern, so -1 becomes ffffffff.
std::string DwordLine(const char* name, std::int32_t value)
{
    // Besides the name, the line takes 18 characters and the closing zero, so names of up to 45
    // characters fit; snprintf would cut a longer line short.
    char line[64];
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, static_cast<unsigned>(value));
    return line;
}

// ---------------------------------------------------------------------------
// Boxes shown before the main window

struct StartUpBox {
    // Ends up in the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char* name;
    std::string settings;      // value lines of the stored key
    std::string updateReply;   // the portal's update reply
    // Compared with the beginning of a label, so the label may go on after it.
    std::string text;          // the box's text
    bool errorIcon;
};

// gtest prints a parameter through this operator; without it a failure would show the struct as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const StartUpBox& box) { return out << box.name; }

// The first row stores text under `theme`, which is a number elsewhere, and lets the portal report
// nova=0, so the error comes alone. The second writes no settings and reports nova=1. The doubled
// backslashes hand the portal a written \r\n, not the two line-end bytes.
const StartUpBox StartUpBoxes[] = {
    {"ErrorReport", "\"theme\"=\"ab\"\n\"lang\"=dword:00000000\n", "[verze]\\r\\nnova=0\\r\\n",
     "Invalid data type for 'theme'", true},
    {"UpdateNotice", "", "[verze]\\r\\nnova=1\\r\\n", "K dispozici je nová verze přehrávače.", false},
};

class BoxBeforeTheMainWindow : public ::testing::TestWithParam<StartUpBox> {};

// Settings, portal and covering window all come before the player, so the box meets them at
// start-up and has to rise above the cover by itself.
TEST_P(BoxBeforeTheMainWindow, HasATaskbarEntryComesToTheFrontAndShowsItsIconOnlyForErrors)
{
    const StartUpBox& box = GetParam();
    TempConfigHome home;
    if (!box.settings.empty())
        home.WriteSettings(box.settings);
    DemoPortal portal({"--update-body", box.updateReply});
    ScreenWindows screen;
    // Another program's window over the whole screen, there before the box.
    const Window cover = XCreateSimpleWindow(screen.X(), DefaultRootWindow(screen.X()), 0, 0, 1280, 1024, 0, 0, 0);
    XMapRaised(screen.X(), cover);
    // Returns when the server has handled the map request, which could otherwise still sit in
    // Xlib's buffer while the player starts.
    XSync(screen.X(), False);

    Player player;
    // The box and the main window have the same title, so it is the window kind that tells them
    // apart.
    const Window shown = screen.WaitFor("Kalmeo Player", WindowKind::Dialog);
    ASSERT_NE(shown, 0u) << "no box came";
    EXPECT_TRUE(screen.Titled("Kalmeo Player", WindowKind::Normal).empty()) << "the main window is not shown yet";

    // A taskbar entry of its own: no owner, not left out of the taskbar, the
    // application icon; still a dialog-type window titled with the title.
    EXPECT_EQ(screen.TransientFor(shown), 0u);
    EXPECT_FALSE(screen.HasAtom(shown, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(screen.HasAtom(shown, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(screen.Text(shown, "_NET_WM_NAME"), "Kalmeo Player");
    const std::vector<long> icon = ApplicationIcon();
    // Stops here if icon.png is unreadable or has another size, so that this is not taken for a
    // wrong icon on the window.
    ASSERT_EQ(icon.size(), 2u + 48u * 48u);
    EXPECT_TRUE(IconListHas(screen.Icon(shown), icon)) << "the window's icon is not the application icon";

    // In front of what covered the screen, with the keyboard.
    EXPECT_TRUE(WaitUntil([&] {
        // The topmost window is the last in the list. Stacking and focus can change at different
        // moments, so both must hold in the same round.
        std::vector<Window> stack = screen.Stack();
        return !stack.empty() && stack.back() == shown && screen.FocusTopLevel() == shown;
    }, std::chrono::seconds(5))) << "the box is not in front";

    // The box as assistive technology reads it: its text, its OK button and,
    // for errors only, the error icon at message-box size.
    Accessible application = player.Application();
    ASSERT_TRUE(application) << "the program is not in the accessibility tree";
    // Either role is accepted here, as the rows cover an error box and a plain one; the test with
    // the main window insists on an alert.
    Accessible boxObject = application.Find([&](const Accessible& object) {
        return object.Role() == ATSPI_ROLE_ALERT || object.Role() == ATSPI_ROLE_DIALOG;
    });
    ASSERT_TRUE(boxObject);
    EXPECT_TRUE(boxObject.Find([&](const Accessible& object) {
        // Searching backwards from position 0 can match at the start and nowhere else, so this
        // tests for a prefix.
        return object.Role() == ATSPI_ROLE_LABEL && object.Name().rfind(box.text, 0) == 0;
    })) << "the box's text";
    EXPECT_TRUE(boxObject.Find([](const Accessible& object) {
        return object.Role() == ATSPI_ROLE_PUSH_BUTTON && object.Name() == "OK";
    }));
    // Searched below the box, so a picture elsewhere in the program does not count.
    Accessible picture = boxObject.Find(IsPicture);
    if (!box.errorIcon) {
        EXPECT_FALSE(picture) << "a plain message box has no icon";
    } else {
        ASSERT_TRUE(picture) << "no image in the error box";
        EXPECT_TRUE(picture.Showing());
        EXPECT_EQ(picture.ImageSize(), (std::pair<int, int>{48, 48}));
        // The picture's own size and the area it gets on screen are separate answers: a 48-pixel
        // picture could still be laid out in a larger space.
        AtspiRect place = picture.Extents();
        EXPECT_EQ(place.width, 48);
        EXPECT_EQ(place.height, 48);
    }

    // Confirms the box. The main window was checked to be absent above, so finding it now shows
    // that start-up had waited for the answer.
    PressKeys(shown, "Return");
    EXPECT_NE(screen.WaitFor("Kalmeo Player", WindowKind::Normal), 0u) << "start-up goes on to the main window";
    XDestroyWindow(screen.X(), cover);
    XSync(screen.X(), False);
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxBeforeTheMainWindow, ::testing::ValuesIn(StartUpBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// With the main window on screen

// The program started with `language` stored, its main window on screen.
struct Running {
    // Members are built in the order they are declared: `home`, then `stored`, whose initializer
    // writes the settings, then portal, screen and player. The comma expression puts the write at
    // exactly that point and yields true. Moving `stored` below `player` would let the program
    // start before its language is stored.
    explicit Running(std::int32_t language = 0)
        : stored((home.WriteSettings(DwordLine("theme", 0) + DwordLine("lang", language)), true))
    {
        // Stays 0 if the window does not come. Fatal assertions cannot be used in a constructor,
        // so the tests check this value first.
        main = screen.WaitFor("Kalmeo Player", WindowKind::Normal);
    }
    TempConfigHome home;
    bool stored;
    DemoPortal portal;
    ScreenWindows screen;
    // Declared after the portal and the settings folder, so it is destroyed before them and does
    // not lose them while running.
    Player player;
    Window main = 0;
};

TEST(BoxWithTheMainWindow, StaysTransientForItAndLeftOutOfTheTaskbar)
{
    Running program;
    ASSERT_NE(program.main, 0u);
    // The store is read afresh at every show of the settings dialog.
    program.home.WriteSettings("\"theme\"=\"ab\"\n\"lang\"=dword:00000000\n");
    // Opens the settings dialog, which reads the store just written with text under `theme`; that
    // brings up the error box.
    PressKeys(program.main, "ctrl+F2");
    const Window box = program.screen.WaitFor("Kalmeo Player", WindowKind::Dialog);
    ASSERT_NE(box, 0u) << "no error box";
    // The opposite of the box at start-up, which has no owner and keeps its own taskbar entry.
    EXPECT_EQ(program.screen.TransientFor(box), program.main);
    EXPECT_TRUE(program.screen.HasAtom(box, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));

    Accessible application = program.player.Application();
    ASSERT_TRUE(application);
    Accessible alert = application.Find([](const Accessible& object) { return object.Role() == ATSPI_ROLE_ALERT; });
    ASSERT_TRUE(alert);
    Accessible picture = alert.Find(IsPicture);
    ASSERT_TRUE(picture) << "no error icon";
    EXPECT_EQ(picture.ImageSize(), (std::pair<int, int>{48, 48}));
}

// One click, as a person clicks, on a menu-bar item without a submenu.
struct BarItem {
    const char* item;   // the menu item's layout name
    const char* dialog; // the dialog it opens
};

// The names are keys for SlotText, which gives the text in the language under test. A form's name
// used as its own slot stands for the dialog's title.
const BarItem BarItems[] = {{"lang_002", "Form5"}, {"lang_004", "Form4"}};

// Indexed by the stored language number, so the parameters of the suite below must stay within 0
// to 2.
const char* const LanguageNames[] = {"Czech", "English", "Slovak"};

class OneClick : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(OneClick, OnSettingsAndUpdatesOpensTheDialog)
{
    const std::int32_t language = GetParam();
    Running program(language);
    ASSERT_NE(program.main, 0u);
    Accessible application = program.player.Application();
    ASSERT_TRUE(application);
    for (const BarItem& bar : BarItems) {
        SCOPED_TRACE(bar.item);
        const std::string caption = SlotText("Form1", bar.item, language);
        const std::string title = SlotText(bar.dialog, bar.dialog, language);
        // The accessible name of an item is its caption, so the search has to use the text of the
        // running language.
        Accessible item = application.Find([&](const Accessible& object) {
            return object.Role() == ATSPI_ROLE_MENU_ITEM && object.Name() == caption;
        });
        ASSERT_TRUE(item) << "no menu-bar item " << caption;
        AtspiRect place = item.Extents();
        // Without a place on screen the rectangle would be all zeros and the click would land in
        // the corner of the screen.
        ASSERT_GT(place.width, 0);
        ClickAt(place.x + place.width / 2, place.y + place.height / 2);
        // One click has been sent and no second follows, so a menu bar that needs two runs into
        // this limit.
        const Window dialog = program.screen.WaitFor(title, WindowKind::Dialog, std::chrono::seconds(3));
        ASSERT_NE(dialog, 0u) << "one click on " << caption << " did not open " << title;
        PressKeys(dialog, "Escape");
        // The next round clicks the main window again, so the dialog has to be gone first.
        ASSERT_TRUE(WaitUntil([&] { return !program.screen.Shown(dialog); }, std::chrono::seconds(15)));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, OneClick, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(LanguageNames[info.param]); });

TEST(MenuBar, ItemWithASubmenuOpensOnOneClickAndTheKeysStillWork)
{
    Running program;
    ASSERT_NE(program.main, 0u);
    Accessible application = program.player.Application();
    ASSERT_TRUE(application);
    const std::string caption = SlotText("Form1", "lang_003", 0);
    // An item that has a submenu is listed with the menu role, not as a menu item.
    Accessible help = application.Find([&](const Accessible& object) {
        return object.Role() == ATSPI_ROLE_MENU && object.Name() == caption;
    });
    ASSERT_TRUE(help);
    AtspiRect place = help.Extents();
    ClickAt(place.x + place.width / 2, place.y + place.height / 2);
    // The submenu opens and stays open after the release.
    Accessible about;
    EXPECT_TRUE(WaitUntil([&] {
        // The items may have been remembered from before the click, when the submenu was closed,
        // so they are read anew in each round. `about` lives outside the lambda because it is
        // asked again afterwards.
        atspi_accessible_clear_cache(application.get());
        about = application.Find([&](const Accessible& object) {
            return object.Role() == ATSPI_ROLE_MENU_ITEM && object.Name() == SlotText("Form1", "lang_006", 0);
        });
        return about && about.Showing();
    }, std::chrono::seconds(3))) << "the help submenu did not open";
    // A submenu that opens on the press and closes on the release could pass the wait above. After
    // 600 ms, well beyond the 100 ms press, it would be seen as closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(about.Showing()) << "the help submenu closed again";
    EXPECT_TRUE(program.screen.Titled(SlotText("Form2", "Form2", 0), WindowKind::Dialog).empty()) << "nothing is picked yet";
    // An open menu holds the keyboard and would take the keys sent below. A spare Escape does not
    // matter, as the main window ignores it.
    RunTool({"xdotool", "key", "Escape", "key", "Escape"});

    // Access keys and shortcuts open the same dialogs as before.
    const std::pair<const char*, const char*> keys[] = {
        {"alt+n", "Form5"}, {"alt+a", "Form4"}, {"ctrl+F2", "Form5"}, {"ctrl+F6", "Form4"}};
    // Each dialog is in the list twice, by access key and by shortcut. It must be hidden before
    // the next round, or a leftover window would pass for a new opening.
    for (const auto& [key, form] : keys) {
        SCOPED_TRACE(key);
        PressKeys(program.main, key);
        const Window dialog = program.screen.WaitFor(SlotText(form, form, 0), WindowKind::Dialog, std::chrono::seconds(3));
        ASSERT_NE(dialog, 0u);
        PressKeys(dialog, "Escape");
        ASSERT_TRUE(WaitUntil([&] { return !program.screen.Shown(dialog); }, std::chrono::seconds(15)));
    }
}

// ---------------------------------------------------------------------------
// Escape

struct DialogByKey {
    const char* form;
    const char* keys;
};

TEST(Escape, ClosesEachDialogWhichOpensAgainButNotTheMainWindow)
{
    Running program;
    ASSERT_NE(program.main, 0u);
    const DialogByKey dialogs[] = {{"Form2", "ctrl+F3"}, {"Form3", "ctrl+F5"}, {"Form4", "ctrl+F6"}, {"Form5", "ctrl+F2"}};
    for (const DialogByKey& entry : dialogs) {
        SCOPED_TRACE(entry.form);
        const std::string title = SlotText(entry.form, entry.form, 0);
        PressKeys(program.main, entry.keys);
        const Window dialog = program.screen.WaitFor(title, WindowKind::Dialog, std::chrono::seconds(5));
        ASSERT_NE(dialog, 0u);
        PressKeys(dialog, "Escape");
        EXPECT_TRUE(WaitUntil([&] { return !program.screen.Shown(dialog); }, std::chrono::seconds(3)))
            << "Escape did not close " << title;
        EXPECT_TRUE(program.screen.Shown(program.main));
        // Hidden, not destroyed: the same window comes back.
        PressKeys(program.main, entry.keys);
        // The window id is compared, since a dialog made anew with the same title would come with
        // an id of its own.
        EXPECT_EQ(program.screen.WaitFor(title, WindowKind::Dialog, std::chrono::seconds(5)), dialog);
        PressKeys(dialog, "Escape");
        // Fatal, unlike the first check: a dialog still open could take the keys meant for the
        // main window in the next round.
        ASSERT_TRUE(WaitUntil([&] { return !program.screen.Shown(dialog); }, std::chrono::seconds(3)));
    }
    PressKeys(program.main, "Escape");
    // Nothing announces that a window has stayed, so it gets a fixed half second in which it could
    // close.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.screen.Shown(program.main)) << "Escape closed the main window";
    EXPECT_NE(program.screen.WaitFor("Kalmeo Player", WindowKind::Normal, std::chrono::seconds(1)), 0u);
}

} // namespace
