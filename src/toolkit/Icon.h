#pragma once

#include "platform/WindowManager.h"

#include <memory>
#include <string>

namespace toolkit {

// An icon picture; empty until it takes an image. Copies share the image.
class TIcon {
public:
    TIcon() = default;

    // The picture stored under `resource` in the program's resources.
    static TIcon FromResource(const std::string& resource);

    // What the notification area shows; null for an empty icon.
    platform::IconHandle Handle() const { return image_.get(); }
    bool Empty() const { return !image_; }

    // Takes over the other icon's image; none makes this icon empty.
    void Assign(const TIcon* source) { image_ = source != nullptr ? source->image_ : nullptr; }

    // An icon that holds `image`, which the backend made; `release` frees it
    // when the last copy goes.
    TIcon(platform::IconHandle image, void (*release)(platform::IconObject*))
        : image_(image, release) {}

private:
    std::shared_ptr<platform::IconObject> image_;
};

} // namespace toolkit
