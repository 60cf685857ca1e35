/*
 * Reads and writes the captions of the program's text slots, finding the owning form by name
 * through the global Form pointers. A check walks TextSlots(), skips slots whose window was not
 * asked for and gathers one line for each mismatch, so a single run reports them together. The
 * forms must exist first, as a slot on a missing one raises an exception.
 */
#include "Windows.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace testing_support {
namespace {

bool Covers(const std::vector<std::string>& windows, const char* window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

bool MainWindowShown()
{
    // The null check comes first because WindowOf dereferences the form.
    return Form1 != nullptr && WindowOf(Form1).get_mapped();
}

toolkit::TForm* WindowNamed(const std::string& name)
{
    // Filled on each call, so it holds the pointers as they are now. A null form is skipped, so
    // asking for it ends in the same logic_error as an unknown name.
    toolkit::TForm* windows[] = {Form1, Form2, Form3, Form4, Form5};
    for (toolkit::TForm* window : windows) {
        if (window != nullptr && window->Name() == name)
            return window;
    }
    throw std::logic_error("no window " + name);
}

Glib::ustring Shown(const TextSlot& slot)
{
    return WindowNamed(slot.window)->Caption(slot.control);
}

std::vector<Glib::ustring> ShownTexts()
{
    std::vector<Glib::ustring> shown;
    for (const TextSlot& slot : TextSlots())
        shown.push_back(Shown(slot));
    return shown;
}

void MarkSlots(const std::vector<std::string>& windows)
{
    for (const TextSlot& slot : TextSlots()) {
        if (Covers(windows, slot.window))
            WindowNamed(slot.window)->SetCaption(slot.control, Marker);
    }
}

namespace {

std::string SlotsNotShowing(const std::vector<std::string>& windows,
                            const std::function<Glib::ustring(const TextSlot&)>& expected)
{
    std::string wrong;
    for (const TextSlot& slot : TextSlots()) {
        if (!Covers(windows, slot.window))
            continue;
        const Glib::ustring shown = Shown(slot);
        if (shown != expected(slot))
            wrong += std::string(slot.window) + "." + slot.control + " shows \"" + shown + "\"\n";
    }
    return wrong;
}

} // namespace

std::string SlotsNotIn(std::int32_t language, const std::vector<std::string>& windows)
{
    return SlotsNotShowing(windows, [language](const TextSlot& slot) {
        // A negative language becomes a huge index in the cast, and at() throws instead of reading
        // outside the texts.
        return Glib::ustring(slot.texts.at(static_cast<std::size_t>(language)));
    });
}

std::string SlotsNotMarked(const std::vector<std::string>& windows)
{
    return SlotsNotShowing(windows, [](const TextSlot&) { return Marker; });
}

std::vector<std::string> OtherWindows(const std::vector<std::string>& windows)
{
    std::vector<std::string> others;
    for (const std::string& window : AllWindows) {
        if (!Covers(windows, window.c_str()))
            others.push_back(window);
    }
    return others;
}

} // namespace testing_support
