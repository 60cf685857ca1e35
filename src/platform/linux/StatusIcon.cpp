// Icons in XEmbed system trays (the freedesktop.org system tray protocol),
// through GtkStatusIcon. GTK 3 deprecates it, but it is still GTK's one way
// into these trays; its calls are fenced off so the build stays clean.
#include "platform/Callbacks.h"
#include "platform/Utf8.h"
#include "platform/linux/Handles.h"
#include "platform/linux/TrayIcon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

namespace platform::desktop {
namespace {

// Presses, double presses and releases of the three buttons; nothing else.
LParam MouseMessageFor(const GdkEventButton& event)
{
    int column = 0;
    switch (event.type) {
    case GDK_BUTTON_PRESS: column = 0; break;
    case GDK_BUTTON_RELEASE: column = 1; break;
    case GDK_2BUTTON_PRESS: column = 2; break;
    default: return 0;
    }
    static constexpr LParam messages[3][3] = {
        {LeftButtonDown, LeftButtonUp, LeftButtonDoubleClick},
        {MiddleButtonDown, MiddleButtonUp, MiddleButtonDoubleClick},
        {RightButtonDown, RightButtonUp, RightButtonDoubleClick},
    };
    if (event.button < 1 || event.button > 3)
        return 0;
    return messages[event.button - 1][column];
}

// Whether an XEmbed tray manages this screen now. Where that cannot be told
// (not X11), it counts as present.
bool TrayManagerPresent(GdkDisplay* display)
{
    if (!GDK_IS_X11_DISPLAY(display))
        return true;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

void FlushDisplay()
{
    // The tray is another program: let it see the request now, not at the
    // next turn of the loop (start-up may be busy for a while).
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

// Past a usual start-up, network wait included.
constexpr guint LateCreationMs = 1000;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusIcon final : public TrayIcon {
public:
    explicit StatusIcon(const NotifyIconData& data) : TrayIcon(data)
    {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr)
            return; // no display, no tray
        shown_ = data;
        // With no tray to take it, the icon is made a while later, not on the
        // way to the main window nor in the update check's wait (an idle
        // callback would run there); a tray that comes later takes it in.
        if (TrayManagerPresent(display))
            Create();
        else
            lateCreation_ = g_timeout_add_full(G_PRIORITY_LOW, LateCreationMs,
                                               GuardedCallback<&StatusIcon::CreateLate>, this, nullptr);
    }

    ~StatusIcon() override
    {
        if (lateCreation_ != 0)
            g_source_remove(lateCreation_);
        if (icon_ == nullptr)
            return;
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
        FlushDisplay();
    }

    bool OnScreen() const override { return icon_ != nullptr && gtk_status_icon_is_embedded(icon_); }

protected:
    void ShowChanges(const NotifyIconData& data) override
    {
        if (icon_ == nullptr) {
            // Kept for the icon still to be made.
            TakeNamedFields(shown_, data);
            return;
        }
        if (data.uFlags & NotifyIconField)
            gtk_status_icon_set_from_pixbuf(icon_, ShownPixbufOf(data.hIcon));
        if (data.uFlags & NotifyTipField) {
            if (data.szTip[0] == '\0')
                gtk_status_icon_set_has_tooltip(icon_, FALSE);
            else
                gtk_status_icon_set_tooltip_text(icon_, utf8::Repaired(data.szTip).c_str());
        }
        FlushDisplay();
    }

private:
    static gboolean CreateLate(gpointer self)
    {
        auto* icon = static_cast<StatusIcon*>(self);
        icon->lateCreation_ = 0;
        icon->Create();
        return G_SOURCE_REMOVE;
    }

    void Create()
    {
        icon_ = gtk_status_icon_new();
        if (const char* title = g_get_application_name())
            gtk_status_icon_set_title(icon_, title);
        ShowChanges(shown_);
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(GuardedCallback<&StatusIcon::OnButton>), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(GuardedCallback<&StatusIcon::OnButton>), this);
        // Taken in, and let go when the tray ends; a tray that comes takes
        // the icon in again by itself.
        g_signal_connect(icon_, "notify::embedded", G_CALLBACK(GuardedCallback<&StatusIcon::OnEmbedded>), this);
        gtk_status_icon_set_visible(icon_, TRUE);
        FlushDisplay();
    }

    static gboolean OnButton(GtkStatusIcon*, GdkEventButton* event, gpointer self)
    {
        // Reported from inside the press, so that a menu opened for it gets
        // the press's pointer grab.
        if (LParam mouse = MouseMessageFor(*event))
            static_cast<StatusIcon*>(self)->ReportMouse(
                mouse, Point{static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
        return TRUE;
    }

    static void OnEmbedded(GObject*, GParamSpec*, gpointer self)
    {
        auto* icon = static_cast<StatusIcon*>(self);
        icon->ReportOnScreen(gtk_status_icon_is_embedded(icon->icon_));
    }

    GtkStatusIcon* icon_ = nullptr;
    NotifyIconData shown_{};
    guint lateCreation_ = 0;
};

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

std::unique_ptr<TrayIcon> CreateStatusIcon(const NotifyIconData& data)
{
    return std::make_unique<StatusIcon>(data);
}

} // namespace platform::desktop
