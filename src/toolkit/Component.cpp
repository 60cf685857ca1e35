/*
 * Links components in pairs, each holding a pointer to the other, so that whichever is destroyed
 * first can find the other and tell it.
 */
#include "toolkit/Component.h"

#include <algorithm>

namespace toolkit {

TComponent::~TComponent()
{
    // Taken out first: a notified component may ask for notices of its own.
    std::vector<TComponent*> toTell = std::move(freeNotifies_);
    freeNotifies_.clear();
    for (TComponent* other : toTell)
        other->ForgetFreeNotification(this);
    // Derived parts of this object are already destroyed here, so receivers may compare the
    // pointer but not use it as its former class.
    for (TComponent* other : toTell)
        other->Notification(this, TOperation::opRemove);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (AComponent == nullptr || AComponent == this)
        return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end()) {
        freeNotifies_.push_back(AComponent);
        AComponent->freeNotifies_.push_back(this);
    }
}

void TComponent::ForgetFreeNotification(TComponent* AComponent)
{
    std::erase(freeNotifies_, AComponent);
}

} // namespace toolkit
