/*
 * Reads a compiled-in picture with gdk-pixbuf, which raises Glib::Error when it fails.
 */
#include "toolkit/Icon.h"

namespace toolkit {

TIcon TIcon::FromResource(const std::string& path)
{
    return TIcon(Gdk::Pixbuf::create_from_resource(path));
}

} // namespace toolkit
