#pragma once

#include "Language.h"

#include "toolkit/Controls.h"
#include "toolkit/Menus.h"
#include "toolkit/RadioButton.h"
#include "toolkit/gtk/Native.h"

#include <glibmm/ustring.h>
#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/radiobutton.h>

#include <string>
#include <vector>

namespace toolkit {
class TForm;
}

namespace testing_support {

// The real widgets behind the toolkit's windows and controls.
using toolkit::gtk::WindowOf;
using toolkit::gtk::WidgetOf;
inline Gtk::Window& WindowOf(const toolkit::TForm* form) { return WindowOf(*form); }
inline Gtk::Image& WidgetOf(const toolkit::TImage* control) { return WidgetOf<Gtk::Image>(*control); }
inline Gtk::Label& WidgetOf(const toolkit::TLabel* control) { return WidgetOf<Gtk::Label>(*control); }
inline Gtk::Frame& WidgetOf(const toolkit::TGroupBox* control) { return WidgetOf<Gtk::Frame>(*control); }
inline Gtk::MenuItem& WidgetOf(const toolkit::TMenuItem* control) { return WidgetOf<Gtk::MenuItem>(*control); }
inline Gtk::RadioButton& WidgetOf(const toolkit::TRadioButton* control)
{
    return WidgetOf<Gtk::RadioButton>(*control);
}

// A menu item's caption without its access-key mark.
inline std::string MenuCaption(const toolkit::TMenuItem& item) { return item.Caption(); }

// The main window is on screen.
bool MainWindowShown();

// Form1 ... Form5 by name.
toolkit::TForm* WindowNamed(const std::string& name);

// What a text slot shows now.
Glib::ustring Shown(const TextSlot& slot);

// What every text slot shows now, in the order of TextSlots().
std::vector<Glib::ustring> ShownTexts();

// Puts Marker into every slot of the named windows, so that a test sees which
// slots a routine sets afterwards.
inline const Glib::ustring Marker = "(marker)";
inline const std::vector<std::string> AllWindows = {"Form1", "Form2", "Form3", "Form4", "Form5"};
void MarkSlots(const std::vector<std::string>& windows);

// The slots of the named windows that do not show `language`'s text, as
// "Form1.lang_001 shows ..." lines; empty when they all do.
std::string SlotsNotIn(std::int32_t language, const std::vector<std::string>& windows);

// The same for slots that do not show Marker.
std::string SlotsNotMarked(const std::vector<std::string>& windows);

// The windows of AllWindows that are not named.
std::vector<std::string> OtherWindows(const std::vector<std::string>& windows);

} // namespace testing_support
