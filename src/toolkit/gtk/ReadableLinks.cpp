#include "toolkit/gtk/ReadableLinks.h"

#include "toolkit/ReadableColour.h"

#include <gtkmm/container.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <cmath>
#include <memory>
#include <string>

namespace toolkit::gtk {
namespace {

TColour ColourOf(const GdkRGBA& colour)
{
    return {colour.red, colour.green, colour.blue};
}

// What is under the widget: the first background of it or an ancestor that
// is not transparent (the window's, where the rest draw none).
TColour BackgroundUnder(Gtk::Widget& widget)
{
    for (Gtk::Widget* at = &widget; at != nullptr; at = at->get_parent()) {
        GdkRGBA* colour = nullptr;
        GtkStyleContext* context = at->get_style_context()->gobj();
        gtk_style_context_get(context, gtk_style_context_get_state(context), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                              &colour, nullptr);
        const GdkRGBA found = colour != nullptr ? *colour : GdkRGBA{1, 1, 1, 0};
        gdk_rgba_free(colour);
        if (found.alpha > 0.5)
            return ColourOf(found);
    }
    return {1, 1, 1};
}

std::string Css(TColour colour)
{
    const auto channel = [](double value) { return std::to_string(std::lround(value * 255)); };
    return "label { color: rgb(" + channel(colour.red) + "," + channel(colour.green) + "," + channel(colour.blue) +
           "); }";
}

} // namespace

void KeepReadable(Gtk::Label& label)
{
    const TColour laidOut = ColourOf(*label.get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL).gobj());
    auto provider = Gtk::CssProvider::create();
    label.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    auto shown = std::make_shared<std::string>();
    const auto choose = [&label, laidOut, provider, shown] {
        const std::string css = Css(ReadableOn(laidOut, BackgroundUnder(label)));
        // Loading restyles the label, which asks again: the same answer ends it.
        if (css != *shown) {
            *shown = css;
            provider->load_from_data(css);
        }
    };
    choose();
    label.signal_style_updated().connect(choose);
}

} // namespace toolkit::gtk
