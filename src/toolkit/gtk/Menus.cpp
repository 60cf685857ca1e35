/*
 * Connects the toolkit's menu controls to their GTK widgets: clicks, captions, access keys and
 * shortcut text. Captions pass through here without their access-key marks. A changed caption
 * makes the whole menu's marks be worked out again, since they are chosen from all its captions
 * together.
 */
#include "toolkit/Menus.h"

#include "toolkit/gtk/Native.h"

#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>

namespace toolkit {
namespace gtk {

std::string MenuCaption(const Gtk::MenuItem& item)
{
    return item.get_use_underline() ? StripAccessKey(item.get_label()) : std::string(item.get_label());
}

void AssignAccessKeys(Gtk::MenuShell& menu)
{
    std::vector<Gtk::MenuItem*> items;
    std::vector<std::string> captions;
    for (Gtk::Widget* child : menu.get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        // Separators have no label; skipping them in both lists keeps items, captions and labels
        // matched by index.
        if (item == nullptr || item->get_label().empty())
            continue;
        items.push_back(item);
        // Earlier marks are taken off first, so this can run again on the same menu.
        captions.push_back(MenuCaption(*item));
    }
    std::vector<std::string> labels = AccessKeyLabels(captions);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->set_use_underline(true);
        items[i]->set_label(labels[i]);
    }
}

void SetMenuCaption(Gtk::MenuItem& item, const std::string& caption)
{
    if (MenuCaption(item) == caption)
        return;
    // Underlining goes off first, so that AssignAccessKeys reads the new caption as plain text: an
    // underscore in "a_b" is not taken for a mark.
    item.set_use_underline(false);
    item.set_label(caption);
    if (auto* menu = dynamic_cast<Gtk::MenuShell*>(item.get_parent()))
        AssignAccessKeys(*menu);
}

} // namespace gtk

namespace {

Gtk::MenuItem& ItemOf(const TMenuItem& item)
{
    if (auto* widget = dynamic_cast<Gtk::MenuItem*>(&gtk::WidgetOf(item)))
        return *widget;
    throw std::logic_error("control " + item.Name() + " is no menu item");
}

} // namespace

void TMenuItem::Connect()
{
    Gtk::MenuItem& item = ItemOf(*this);
    // A submenu's item is chosen when its submenu opens: it is selected.
    Listening().Add(item.signal_activate().connect([this, &item] {
        // An item with a submenu reports its click through the select handler below, so each kind
        // of item clicks from one signal only.
        if (item.get_submenu() == nullptr)
            Click();
    }));
    Listening().Add(item.signal_select().connect([this, &item] {
        if (item.get_submenu() != nullptr)
            Click();
    }));
}

void TMenuItem::ShowCaption(const std::string& Value)
{
    gtk::SetMenuCaption(ItemOf(*this), Value);
}

std::string TMenuItem::ShownCaption() const
{
    return gtk::MenuCaption(ItemOf(*this));
}

std::string TMenuItem::ShortCut() const
{
    if (Native() == nullptr)
        return {};
    // The layout's accelerator sits in the window's accelerator group,
    // under the closure that activates the item.
    GtkWidget* item = GTK_WIDGET(ItemOf(*this).gobj());
    std::string shortcut;
    GList* closures = gtk_widget_list_accel_closures(item);
    // Stops at the first closure that yields a label; an item without an accelerator gives an
    // empty string.
    for (GList* entry = closures; entry != nullptr && shortcut.empty(); entry = entry->next) {
        auto* closure = static_cast<GClosure*>(entry->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (group == nullptr)
            continue;
        // Matches by closure identity, as the group also holds other items' accelerators.
        auto sameClosure = [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
            return candidate == wanted;
        };
        GtkAccelKey* key = gtk_accel_group_find(group, sameClosure, closure);
        if (key != nullptr && key->accel_key != 0) {
            gchar* text = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
            shortcut = text;
            // The label text is ours to free, while `key` belongs to the group; the list is freed
            // below without its closures.
            g_free(text);
        }
    }
    g_list_free(closures);
    return shortcut;
}

void TMainMenu::Connect()
{
    // Only checks the widget's type; the clicks come from the items' own handlers.
    if (dynamic_cast<Gtk::MenuBar*>(&gtk::WidgetOf(*this)) == nullptr)
        throw std::logic_error("control " + Name() + " is no menu bar");
}

} // namespace toolkit
