#include "toolkit/Menus.h"

#include <glib.h>

#include <set>

namespace toolkit {
namespace {

Glib::ustring EscapeUnderscores(const Glib::ustring& text)
{
    Glib::ustring escaped;
    for (gunichar c : text) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

// Position of the character to mark, or npos when none is free.
Glib::ustring::size_type ChooseAccessKey(const Glib::ustring& caption, std::set<gunichar>& taken)
{
    // Ranks: 0 ASCII word start, 1 other word start, 2 other ASCII, 3 the rest.
    Glib::ustring::size_type best = Glib::ustring::npos;
    int bestRank = 4;
    bool wordStart = true;
    Glib::ustring::size_type index = 0;
    for (gunichar c : caption) {
        bool usable = g_unichar_isalnum(c) && taken.count(g_unichar_tolower(c)) == 0;
        if (usable) {
            int rank = (wordStart ? 0 : 2) + (c < 0x80 ? 0 : 1);
            if (rank < bestRank) {
                bestRank = rank;
                best = index;
            }
        }
        wordStart = !g_unichar_isalnum(c);
        ++index;
    }
    if (best != Glib::ustring::npos)
        taken.insert(g_unichar_tolower(caption[best]));
    return best;
}

} // namespace

std::vector<Glib::ustring> AccessKeyLabels(const std::vector<Glib::ustring>& captions)
{
    std::set<gunichar> taken;
    std::vector<Glib::ustring> labels;
    labels.reserve(captions.size());
    for (const Glib::ustring& caption : captions) {
        Glib::ustring::size_type key = ChooseAccessKey(caption, taken);
        if (key == Glib::ustring::npos) {
            labels.push_back(EscapeUnderscores(caption));
            continue;
        }
        labels.push_back(EscapeUnderscores(caption.substr(0, key)) + "_" + EscapeUnderscores(caption.substr(key)));
    }
    return labels;
}

Glib::ustring StripAccessKey(const Glib::ustring& label)
{
    Glib::ustring caption;
    bool pendingUnderscore = false;
    for (gunichar c : label) {
        if (c == '_' && !pendingUnderscore) {
            pendingUnderscore = true;
            continue;
        }
        pendingUnderscore = false;
        caption += c;
    }
    return caption;
}

Glib::ustring MenuCaption(const Gtk::MenuItem& item)
{
    return item.get_use_underline() ? StripAccessKey(item.get_label()) : item.get_label();
}

void AssignAccessKeys(Gtk::MenuShell& menu)
{
    std::vector<Gtk::MenuItem*> items;
    std::vector<Glib::ustring> captions;
    for (Gtk::Widget* child : menu.get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        if (item == nullptr || item->get_label().empty())
            continue;
        items.push_back(item);
        captions.push_back(MenuCaption(*item));
    }
    std::vector<Glib::ustring> labels = AccessKeyLabels(captions);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->set_use_underline(true);
        items[i]->set_label(labels[i]);
    }
}

void SetMenuCaption(Gtk::MenuItem& item, const Glib::ustring& caption)
{
    if (MenuCaption(item) == caption)
        return;
    item.set_use_underline(false);
    item.set_label(caption);
    if (auto* menu = dynamic_cast<Gtk::MenuShell*>(item.get_parent()))
        AssignAccessKeys(*menu);
}

} // namespace toolkit
