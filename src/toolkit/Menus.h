#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>

#include <vector>

namespace toolkit {

// Captions carry no access-key marks; the toolkit picks one access key per
// item, distinct within its menu level: the first free character that starts
// a word, then any other free letter or digit, ASCII before the rest. The
// result is each caption as a mnemonic label ("_" before the chosen
// character, literal underscores doubled).
std::vector<Glib::ustring> AccessKeyLabels(const std::vector<Glib::ustring>& captions);

// Gives the items directly inside `menu` their access keys.
void AssignAccessKeys(Gtk::MenuShell& menu);

// Sets an item's caption and chooses its level's access keys again.
void SetMenuCaption(Gtk::MenuItem& item, const Glib::ustring& caption);

// The caption without its access-key mark.
Glib::ustring MenuCaption(const Gtk::MenuItem& item);

// A mnemonic label back to its plain caption.
Glib::ustring StripAccessKey(const Glib::ustring& label);

} // namespace toolkit
