// What a form does the same way on every backend: it keeps what is set on
// it and on its controls, and hands all of it to its window when made.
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
    if (caption_)
        self.ShowCaption(*caption_);
    if (position_)
        self.ShowPosition(position_->first, position_->second);
    if (dialogBorder_)
        self.ShowDialogBorder();
    for (const auto& [control, text] : captions_)
        self.ShowControlCaption(control, text);
    for (const std::unique_ptr<TControl>& control : controls_)
        control->Bind();
}

void TForm::Adopt(std::unique_ptr<TControl> control)
{
    controls_.push_back(std::move(control));
    if (built_)
        controls_.back()->Bind();
}

std::string TForm::Caption() const
{
    return caption_ ? *caption_ : ShownCaption();
}

void TForm::SetCaption(const std::string& Value)
{
    caption_ = Value;
    if (built_)
        ShowCaption(Value);
}

void TForm::SetStoredPosition(int left, int top)
{
    position_ = {left, top};
    if (built_)
        ShowPosition(left, top);
}

void TForm::UseDialogBorder()
{
    dialogBorder_ = true;
    if (built_)
        ShowDialogBorder();
}

void TForm::SetCaption(const std::string& control, const std::string& text)
{
    if (control == name_) {
        SetCaption(text);
        return;
    }
    for (const std::unique_ptr<TControl>& owned : controls_)
        if (owned->Name() == control && owned->HasCaption())
            return owned->SetCaptionText(text);
    captions_[control] = text;
    if (built_)
        ShowControlCaption(control, text);
}

std::string TForm::Caption(const std::string& control) const
{
    if (control == name_)
        return Caption();
    for (const std::unique_ptr<TControl>& owned : controls_)
        if (owned->Name() == control && owned->HasCaption())
            return owned->CaptionText();
    if (auto kept = captions_.find(control); kept != captions_.end())
        return kept->second;
    return ShownControlCaption(control);
}

void TForm::RunCreateHandler()
{
    RaiseEvent(OnCreate, this);
}

void TForm::RunShowHandler()
{
    RaiseEvent(OnShow, this);
}

} // namespace toolkit
