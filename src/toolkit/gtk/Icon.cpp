#include "toolkit/Icon.h"

#include "toolkit/gtk/Native.h"

#include "platform/linux/Handles.h"

#include <algorithm>

namespace toolkit {
namespace {

void ReleasePixbuf(platform::IconObject* image)
{
    g_object_unref(platform::desktop::PixbufOf(image));
}

} // namespace

TIcon TIcon::FromResource(const std::string& resource)
{
    return gtk::IconFromPixbuf(Gdk::Pixbuf::create_from_resource(gtk::ResourcePath(resource)));
}

namespace gtk {

TIcon IconFromPixbuf(const Glib::RefPtr<Gdk::Pixbuf>& picture)
{
    if (!picture)
        return TIcon();
    return TIcon(platform::desktop::IconHandleOf(picture->gobj_copy()), &ReleasePixbuf);
}

Glib::RefPtr<Gdk::Pixbuf> PixbufOf(const TIcon& icon)
{
    if (icon.Empty())
        return {};
    return Glib::wrap(platform::desktop::PixbufOf(icon.Handle()), true);
}

Glib::RefPtr<Gdk::Pixbuf> PixbufOf(const TPictureData& picture)
{
    Glib::RefPtr<Gdk::Pixbuf> pixbuf =
        Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, picture.width, picture.height);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* source = picture.rgb.data() + stride * static_cast<std::size_t>(y);
        std::copy(source, source + stride,
                  pixbuf->get_pixels() + static_cast<std::ptrdiff_t>(y) * pixbuf->get_rowstride());
    }
    return pixbuf;
}

} // namespace gtk
} // namespace toolkit
