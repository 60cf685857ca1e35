#pragma once

#include "toolkit/Controls.h"

#include <string>
#include <vector>

namespace toolkit {

// An item of a main or popup menu. Captions carry no access-key marks; the
// toolkit gives every item of a menu level an access key of its own choosing
// (AccessKeyLabels), when the menu is built and whenever a caption changes.
class TMenuItem : public TControl {
public:
    TMenuItem(TForm* Owner, const std::string& Name);

    std::string Caption() const { return CaptionText(); }
    void SetCaption(const std::string& Value) { SetCaptionText(Value); }

    // The shortcut as laid out, as text ("Ctrl+F4"); empty for none.
    std::string ShortCut() const;

    // OnClick runs when the item is chosen; for an item with a submenu, when
    // the submenu opens.

protected:
    void Connect() override;
    bool HasCaption() const override { return true; }
    void ShowCaption(const std::string& Value) override;
    std::string ShownCaption() const override;
};

// A window's menu bar.
class TMainMenu : public TControl {
public:
    TMainMenu(TForm* Owner, const std::string& Name);

protected:
    void Connect() override;
};

// Captions to labels with one access key per item, distinct within the
// level: the first free character that starts a word, then any other free
// letter or digit, ASCII before the rest; letter case does not make a key
// distinct. A label marks its key with "_" before it and doubles literal
// underscores. Text is UTF-8.
std::vector<std::string> AccessKeyLabels(const std::vector<std::string>& captions);

// A label back to its plain caption.
std::string StripAccessKey(const std::string& label);

} // namespace toolkit
