#pragma once

#include <functional>
#include <vector>

namespace toolkit {

// The root of the component classes.
class TObject {
public:
    virtual ~TObject() = default;
};

// An event slot: the handler gets the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A handler of `object` as an event, the way a handler is assigned to an
// event slot: `lang_006->OnClick = Handler(this, &TForm1::lang_006Click)`.
template <class T>
TNotifyEvent Handler(T* object, void (T::*method)(TObject* Sender))
{
    return [object, method](TObject* Sender) { (object->*method)(Sender); };
}

enum class TOperation { opInsert, opRemove };

// A non-visual part of a window. Whoever holds it destroys it; components
// that refer to one another ask to be told when the other goes.
class TComponent : public TObject {
public:
    TComponent() = default;
    // Tells every component that asked (FreeNotification) that this one is
    // going, with opRemove.
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Called once the component's stored properties have been set.
    virtual void Loaded() {}

    // Called when a component this one refers to comes or goes.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    // AComponent is told, through its Notification, when this component is
    // destroyed, and the other way round.
    void FreeNotification(TComponent* AComponent);

private:
    void ForgetFreeNotification(TComponent* AComponent);

    std::vector<TComponent*> freeNotifies_;
};

} // namespace toolkit
