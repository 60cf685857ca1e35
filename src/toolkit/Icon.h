#pragma once

#include "platform/WindowManager.h"

#include <gdkmm/pixbuf.h>

#include <string>

namespace toolkit {

// An icon picture; empty until it takes an image.
class TIcon {
public:
    TIcon() = default;
    explicit TIcon(Glib::RefPtr<Gdk::Pixbuf> image) : image_(std::move(image)) {}

    // The picture stored under `path` in the compiled-in resources.
    static TIcon FromResource(const std::string& path);

    // What the notification area shows; null for an empty icon.
    platform::IconHandle Handle() const { return image_ ? image_->gobj() : nullptr; }
    bool Empty() const { return !image_; }
    const Glib::RefPtr<Gdk::Pixbuf>& Image() const { return image_; }

    // Takes over the other icon's image; none makes this icon empty.
    void Assign(const TIcon* source) { image_ = source != nullptr ? source->image_ : Glib::RefPtr<Gdk::Pixbuf>(); }

private:
    Glib::RefPtr<Gdk::Pixbuf> image_;
};

} // namespace toolkit
