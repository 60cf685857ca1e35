#pragma once

#include "platform/NotificationArea.h"
#include "platform/WindowManager.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkMenu GtkMenu;

// The Linux types behind the OS-neutral handles.
namespace platform::desktop {

inline GdkPixbuf* PixbufOf(IconHandle icon)
{
    return reinterpret_cast<GdkPixbuf*>(icon);
}

// The picture a tray shows for `icon`: the icon itself, or for a shared
// system icon its picture, loaded the first time a tray asks for it.
GdkPixbuf* ShownPixbufOf(IconHandle icon);

inline IconHandle IconHandleOf(GdkPixbuf* picture)
{
    return reinterpret_cast<IconHandle>(picture);
}

inline GtkMenu* MenuOf(MenuHandle menu)
{
    return reinterpret_cast<GtkMenu*>(menu);
}

inline MenuHandle MenuHandleOf(GtkMenu* menu)
{
    return reinterpret_cast<MenuHandle>(menu);
}

} // namespace platform::desktop
