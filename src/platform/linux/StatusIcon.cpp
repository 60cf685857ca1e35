// Icons in XEmbed system trays (the freedesktop.org system tray protocol),
// through GtkStatusIcon. GTK 3 deprecates it, but it is still GTK's one way
// into these trays; its calls are fenced off so the build stays clean.
#include "platform/Callbacks.h"
#include "platform/linux/Handles.h"
#include "platform/linux/TrayIcon.h"

#include <gtk/gtk.h>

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

void FlushDisplay()
{
    // The tray is another program: let it see the request now, not at the
    // next turn of the loop (start-up may be busy for a while).
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusIcon final : public TrayIcon {
public:
    explicit StatusIcon(const NotifyIconData& data) : TrayIcon(data)
    {
        if (gdk_display_get_default() == nullptr)
            return; // no display, no tray
        icon_ = gtk_status_icon_new();
        if (const char* title = g_get_application_name())
            gtk_status_icon_set_title(icon_, title);
        ShowChanges(data);
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(GuardedCallback<&StatusIcon::OnButton>), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(GuardedCallback<&StatusIcon::OnButton>), this);
        gtk_status_icon_set_visible(icon_, TRUE);
        FlushDisplay();
    }

    ~StatusIcon() override
    {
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
        if (icon_ == nullptr)
            return;
        if (data.uFlags & NotifyIconField)
            gtk_status_icon_set_from_pixbuf(icon_, ShownPixbufOf(data.hIcon));
        if (data.uFlags & NotifyTipField) {
            if (data.szTip[0] == '\0')
                gtk_status_icon_set_has_tooltip(icon_, FALSE);
            else
                gtk_status_icon_set_tooltip_text(icon_, data.szTip);
        }
        FlushDisplay();
    }

private:
    static gboolean OnButton(GtkStatusIcon*, GdkEventButton* event, gpointer self)
    {
        // Reported from inside the press, so that a menu opened for it gets
        // the press's pointer grab.
        if (LParam mouse = MouseMessageFor(*event))
            static_cast<StatusIcon*>(self)->ReportMouse(
                mouse, Point{static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
        return TRUE;
    }

    GtkStatusIcon* icon_ = nullptr;
};

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

std::unique_ptr<TrayIcon> CreateStatusIcon(const NotifyIconData& data)
{
    return std::make_unique<StatusIcon>(data);
}

} // namespace platform::desktop
