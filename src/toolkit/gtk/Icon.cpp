#include "toolkit/Icon.h"

#include "toolkit/gtk/Native.h"

#include "platform/linux/Handles.h"

#include <gdkmm/pixbufloader.h>
#include <giomm/resource.h>

#include <map>
#include <utility>
#include <vector>

namespace toolkit {
namespace {

void ReleasePixbuf(platform::IconObject* image)
{
    g_object_unref(platform::desktop::PixbufOf(image));
}

// A picture whose name says PNG is read as one: guessing the type would read
// the desktop's MIME database first, on the way to the first window.
Glib::RefPtr<Gdk::Pixbuf> DecodeResource(const std::string& resource)
{
    const std::string path = gtk::ResourcePath(resource);
    if (!g_str_has_suffix(resource.c_str(), ".png"))
        return Gdk::Pixbuf::create_from_resource(path);
    Glib::RefPtr<const Glib::Bytes> bytes = Gio::Resource::lookup_data_global(path);
    auto loader = Gdk::PixbufLoader::create("png");
    gsize size = 0;
    const auto* data = static_cast<const guint8*>(bytes->get_data(size));
    loader->write(data, size);
    loader->close();
    return loader->get_pixbuf();
}

} // namespace

TIcon TIcon::FromResource(const std::string& resource)
{
    // Resources never change, so each picture is decoded once; the first
    // window's icon and the tray's are the same one. Kept to the end.
    static auto* decoded = new std::map<std::string, TIcon>;
    auto found = decoded->find(resource);
    if (found != decoded->end())
        return found->second;
    TIcon icon = gtk::IconFromPixbuf(DecodeResource(resource));
    decoded->emplace(resource, icon);
    return icon;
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

Glib::RefPtr<Gdk::Pixbuf> PixbufOf(TPictureData&& picture)
{
    // The pixbuf takes the decoded rows as they are: no second copy of a
    // full-window picture on the way to the screen.
    auto* rows = new std::vector<std::uint8_t>(std::move(picture.rgb));
    return Gdk::Pixbuf::create_from_data(rows->data(), Gdk::COLORSPACE_RGB, false, 8, picture.width, picture.height,
                                         picture.width * 3, [rows](const guint8*) { delete rows; });
}

} // namespace gtk
} // namespace toolkit
