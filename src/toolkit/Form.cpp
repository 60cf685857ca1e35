// What a form does the same way on every backend.
#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Guard.h"

#include <utility>

namespace toolkit {

bool TForm::IsMainForm() const
{
    return Application->MainForm() == this;
}

void TForm::Build() const
{
    if (built_)
        return;
    // Whether the window is made yet is invisible to callers (a form acts
    // the same either way), so reading a form may make it.
    auto& self = const_cast<TForm&>(*this);
    self.MakeNative();
    self.built_ = true;
    // The controls take their objects first, as they were made before
    // anything was set on them.
    std::vector<std::function<void()>> kept = std::move(self.pending_);
    self.pending_.clear();
    for (const std::function<void()>& action : kept)
        action();
}

void TForm::WhenBuilt(std::function<void()> action)
{
    if (built_)
        action();
    else
        pending_.push_back(std::move(action));
}

bool TForm::Later(std::function<void()> write)
{
    if (built_)
        return false;
    pending_.push_back(std::move(write));
    return true;
}

void TForm::RunCreateHandler()
{
    if (!OnCreate)
        return;
    try {
        OnCreate(this);
    } catch (...) {
        ReportCurrentException();
    }
}

void TForm::RunShowHandler()
{
    if (!OnShow)
        return;
    try {
        OnShow(this);
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace toolkit
