// Hidden message windows on the GLib main loop: a window is a handler under a
// number, a posted message an idle source of default priority, so it is
// handled in turn with the other events, nested loops included.
#include "platform/linux/MessageWindows.h"

#include "platform/Callbacks.h"
#include "platform/linux/Handles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace platform {
namespace {

constexpr WindowMessage FirstRegisteredMessage = 0xC000;
constexpr WindowMessage LastRegisteredMessage = 0xFFFF;
// Stands for all of the program's top-level windows: on these desktops each
// of them carries its own taskbar entry.
constexpr WindowHandle TaskbarPresence = std::numeric_limits<WindowHandle>::max();

class GlibWindowManager final : public WindowManager {
public:
    WindowMessage RegisterMessage(const std::string& name) override
    {
        if (auto known = registered_.find(name); known != registered_.end())
            return known->second;
        WindowMessage number = FirstRegisteredMessage + static_cast<WindowMessage>(registered_.size());
        if (number > LastRegisteredMessage)
            return 0;
        registered_.emplace(name, number);
        return number;
    }

    WindowHandle AllocateWindow(MessageHandler handler) override
    {
        WindowHandle window = ++lastWindow_;
        windows_.emplace(window, std::make_shared<MessageHandler>(std::move(handler)));
        return window;
    }

    void DeallocateWindow(WindowHandle window) override { windows_.erase(window); }

    void Post(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        if (windows_.count(window) == 0 || holds_ > 0)
            return;
        g_idle_add_full(G_PRIORITY_DEFAULT, GuardedCallback<&GlibWindowManager::DeliverPosted>,
                        new Posted{this, window, message, wParam, lParam},
                        GuardedCallback<&GlibWindowManager::FreePosted>);
    }

    MessageResult Send(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        auto found = windows_.find(window);
        if (found == windows_.end() || holds_ > 0)
            return 0;
        // Held here: the handler may destroy its own window.
        std::shared_ptr<MessageHandler> handler = found->second;
        return (*handler)(message, wParam, lParam);
    }

    MessageResult DefaultHandling(WindowHandle, WindowMessage, WParam, LParam) override { return 0; }

    // Tray menus take the pointer and keyboard themselves and close on a
    // press elsewhere; there is nothing to bring forward.
    void SetForeground(WindowHandle) override {}

    Point CursorPosition() override
    {
        if (!reported_.empty())
            return reported_.back();
        Point point;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr)
            return point;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (pointer != nullptr)
            gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
        return point;
    }

    WindowHandle ApplicationWindow() override { return TaskbarPresence; }

    void Show(WindowHandle window, ShowCommand command) override
    {
        if (window != TaskbarPresence || gdk_display_get_default() == nullptr)
            return;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
            GtkWindow* toplevel = GTK_WINDOW(item->data);
            if (gtk_window_get_window_type(toplevel) == GTK_WINDOW_TOPLEVEL)
                gtk_window_set_skip_taskbar_hint(toplevel, command == ShowHide);
        }
        g_list_free(toplevels);
    }

    // Only a handle: most callers set a picture of their own before any tray
    // shows one, and loading the icon theme takes milliseconds of start-up.
    IconHandle LoadSystemIcon(SystemIcon icon) override
    {
        return icon == WindowsLogoIcon ? WindowsLogoHandle() : nullptr;
    }

    static IconHandle WindowsLogoHandle()
    {
        static char windowsLogo; // its address names the icon; no picture lives there
        return reinterpret_cast<IconHandle>(&windowsLogo);
    }

    GdkPixbuf* ShownPixbufOf(IconHandle icon)
    {
        if (icon != WindowsLogoHandle())
            return desktop::PixbufOf(icon);
        if (windowsLogo_ == nullptr)
            windowsLogo_ = LoadGenericProgramIcon();
        return windowsLogo_;
    }

    void PushReported(Point point) { reported_.push_back(point); }
    void PopReported() { reported_.pop_back(); }
    void Hold() { ++holds_; }
    void Release()
    {
        if (--holds_ == 0)
            ScheduleAfterHold();
    }
    bool Held() const { return holds_ > 0; }

    void AfterHold(std::function<void()> work)
    {
        afterHold_.push_back(std::move(work));
        if (!Held())
            ScheduleAfterHold();
    }

private:
    struct Posted {
        GlibWindowManager* manager;
        WindowHandle window;
        WindowMessage message;
        WParam wParam;
        LParam lParam;
    };

    static gboolean DeliverPosted(gpointer data)
    {
        auto* posted = static_cast<Posted*>(data);
        posted->manager->Send(posted->window, posted->message, posted->wParam, posted->lParam);
        return G_SOURCE_REMOVE;
    }

    static void FreePosted(gpointer data) { delete static_cast<Posted*>(data); }

    void ScheduleAfterHold()
    {
        if (afterHold_.empty() || afterHoldSource_ != 0)
            return;
        afterHoldSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, GuardedCallback<&GlibWindowManager::RunAfterHold>,
                                           this, nullptr);
    }

    static gboolean RunAfterHold(gpointer self)
    {
        auto* manager = static_cast<GlibWindowManager*>(self);
        manager->afterHoldSource_ = 0;
        // Held again before this turn came: the release schedules it anew.
        if (manager->Held())
            return G_SOURCE_REMOVE;
        std::vector<std::function<void()>> work = std::move(manager->afterHold_);
        manager->afterHold_.clear();
        for (const std::function<void()>& step : work)
            step();
        return G_SOURCE_REMOVE;
    }

    // The desktop's generic program icon, the nearest thing to the Windows
    // logo; a plain square when no icon theme is at hand.
    static GdkPixbuf* LoadGenericProgramIcon()
    {
        if (gdk_screen_get_default() != nullptr) {
            GtkIconTheme* theme = gtk_icon_theme_get_default();
            for (const char* name : {"application-x-executable", "image-missing"}) {
                if (GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, name, 48, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr))
                    return icon;
            }
        }
        GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
        gdk_pixbuf_fill(square, 0x5a7fa8ff);
        return square;
    }

    std::map<std::string, WindowMessage> registered_;
    std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows_;
    WindowHandle lastWindow_ = 0;
    std::vector<Point> reported_;
    int holds_ = 0;
    std::vector<std::function<void()>> afterHold_;
    guint afterHoldSource_ = 0;
    GdkPixbuf* windowsLogo_ = nullptr; // shared for the whole run
};

GlibWindowManager& TheWindowManager()
{
    // Never destroyed: hidden windows may be freed by other modules' shut-down.
    static auto* manager = new GlibWindowManager;
    return *manager;
}

} // namespace

WindowManager& SystemWindowManager()
{
    return TheWindowManager();
}

namespace desktop {

ReportedPointer::ReportedPointer(Point point)
{
    TheWindowManager().PushReported(point);
}

ReportedPointer::~ReportedPointer()
{
    TheWindowManager().PopReported();
}

HeldMessages::HeldMessages()
{
    TheWindowManager().Hold();
}

HeldMessages::~HeldMessages()
{
    TheWindowManager().Release();
}

bool MessagesHeld()
{
    return TheWindowManager().Held();
}

void AfterHeldMessages(std::function<void()> work)
{
    TheWindowManager().AfterHold(std::move(work));
}

GdkPixbuf* ShownPixbufOf(IconHandle icon)
{
    return TheWindowManager().ShownPixbufOf(icon);
}

} // namespace desktop
} // namespace platform
