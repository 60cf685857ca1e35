// What a control does the same way on every backend.
#include "toolkit/Controls.h"

#include "toolkit/Form.h"

#include <utility>

namespace toolkit {

NativeHandle TControl::Native() const
{
    if (handle_ == nullptr && owner_ != nullptr)
        owner_->Build();
    return handle_;
}

void TControl::WhenBound(std::function<void()> bind)
{
    if (owner_ != nullptr)
        owner_->WhenBuilt([this, bind = std::move(bind)] {
            if (handle_ != nullptr)
                bind();
        });
    else if (handle_ != nullptr)
        bind();
}

bool TControl::Later(std::function<void()> write)
{
    if (owner_ == nullptr || owner_->Built())
        return false;
    owner_->WhenBuilt(std::move(write));
    return true;
}

} // namespace toolkit
