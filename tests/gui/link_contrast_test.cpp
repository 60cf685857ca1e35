// Links stay readable in a dark theme: on a light one they keep the layouts'
// blue, on a dark one they take a blue that reaches 4.5:1 (WCAG's contrast
// for text) against the background the theme really draws.
#include "GuiScript.h"
#include "TestEnvironment.h"
#include "Windows.h"
#include "X11Input.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include "toolkit/Application.h"

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <tuple>

using namespace testing_support;
using toolkit::Application;

namespace {

struct Rgb {
    int red, green, blue;
    // The ordering lets Rgb be the key of the std::map in Measure. It goes by red, then green,
    // then blue and says nothing about brightness.
    bool operator<(const Rgb& other) const
    {
        return std::tie(red, green, blue) < std::tie(other.red, other.green, other.blue);
    }
};

double Luminance(Rgb c)
{
    // Turns an sRGB channel from 0 to 255 into linear light from 0 to 1, which the weights below
    // need. Blue alone, 0,0,255, comes out at 0.0722, so even full blue is a dark colour here.
    const auto linear = [](int value) {
        const double s = value / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, black on white 21. For 0,0,255 on white it is 1.05 / 0.1222, about 8.6.
double Contrast(Rgb a, Rgb b)
{
    const double first = Luminance(a), second = Luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

std::ostream& operator<<(std::ostream& out, Rgb c)
{
    // Seven characters and the terminating null, which is enough as long as the channels stay
    // within 0 to 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return out << text;
}

struct Measured {
    Rgb background{};
    Rgb text{};      // the drawn pixel that stands out most from the background
    Rgb styled{};    // the colour the label is drawn with
};

// A label as drawn in its window: the colour most of its area shows is the
// background; the pixel farthest from it is the text's.
Measured Measure(Gtk::Window& window, Gtk::Label& label)
{
    int left = 0, top = 0;
    // The picture is taken from the window, so the label's corner is first turned into the
    // window's coordinates.
    label.translate_coordinates(window, 0, 0, left, top);
    const int width = label.get_allocated_width(), height = label.get_allocated_height();
    Glib::RefPtr<Gdk::Pixbuf> shot =
        Glib::wrap(gdk_pixbuf_get_from_window(window.get_window()->gobj(), left, top, width, height));
    const auto at = [&](int x, int y) {
        // Rows lie rowstride bytes apart, which can be more than width times channels, so the row
        // offset must not be worked out from the width.
        const guint8* p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
        return Rgb{p[0], p[1], p[2]};
    };
    std::map<Rgb, int> counts;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++counts[at(x, y)];
    Measured measured;
    measured.background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // The background is itself among the counted colours and has a contrast of 1 with itself, so
    // text gets set even if the label shows nothing else. It then equals the background and fails
    // the 4.5 limit.
    double farthest = 0;
    for (const auto& [colour, count] : counts) {
        if (const double contrast = Contrast(colour, measured.background); contrast > farthest) {
            farthest = contrast;
            measured.text = colour;
        }
    }
    // Antialiasing can leave thin strokes without one pixel of the full colour, so the style's
    // colour is taken as well as the drawn one. The channels run from 0 to 1 and are rounded: 0.2
    // becomes 51.
    const Gdk::RGBA styled = label.get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
    measured.styled = {int(std::lround(styled.get_red() * 255)), int(std::lround(styled.get_green() * 255)),
                       int(std::lround(styled.get_blue() * 255))};
    return measured;
}

struct Theme {
    const char* name; // GTK_THEME
    bool dark;
};

// GoogleTest finds this by argument lookup, so it has to stay in Theme's namespace. A failing case
// then shows the theme's name instead of raw bytes.
void PrintTo(const Theme& theme, std::ostream* out)
{
    *out << theme.name;
}

class LinkContrast : public ::testing::TestWithParam<Theme> {};

TEST_P(LinkContrast, LinksReachFourAndAHalfToOneAndStayBlue)
{
    const Theme& theme = GetParam();
    // GTK reads GTK_THEME while it starts, so the variable has to be set before RunKalmeoPlayer
    // and stay set until that returns.
    ScopedEnvironment environment({{"GTK_THEME", std::string(theme.name)}});
    TempConfigHome home;
    struct Shown {
        toolkit::TForm* form;
        const char* keys;
        std::vector<toolkit::TLabel*> links;
        bool drawn = false;
    };
    // The steps and the draw handlers hold references into this vector. The first step fills it,
    // and after that it must not grow or be assigned again.
    std::vector<Shown> dialogs;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] {
        dialogs = {{Form2, "ctrl+F3", {Form2->Label7, Form2->Label1, Form2->Label9}},
                   {Form3, "ctrl+F5", {Form3->Label11}}};
    });
    // The steps run after this loop has ended, so i is captured by value. The second round also
    // waits until the first dialog is hidden before it presses its keys.
    for (std::size_t i = 0; i < 2; ++i) {
        script
            .Step("no dialog up", [&, i] { return i == 0 || !WindowOf(dialogs[i - 1].form).get_visible(); },
                  [&, i] {
                      Shown& dialog = dialogs[i];
                      // Connected to run after the default handler, so drawn is set once the
                      // window's content has been painted. The comma expression returns false,
                      // which leaves the draw signal unhandled.
                      WindowOf(dialog.form).signal_draw().connect(
                          [&dialog](const Cairo::RefPtr<Cairo::Context>&) { return dialog.drawn = true, false; },
                          true);
                      PressKeys(WindowOf(Form1), dialog.keys);
                  })
            .Step("dialog drawn", [&, i] { return dialogs[i].drawn; })
            .Step("drawing finished", [] { return true; }, [&, i] {
                Shown& dialog = dialogs[i];
                for (toolkit::TLabel* link : dialog.links) {
                    SCOPED_TRACE(link->Name());
                    const Measured measured = Measure(WindowOf(dialog.form), WidgetOf(link));
                    std::cout << theme.name << " " << link->Name() << ": text " << measured.text << " styled "
                              << measured.styled << " on " << measured.background << ", "
                              << Contrast(measured.text, measured.background) << ":1\n";
                    EXPECT_GE(Contrast(measured.styled, measured.background), 4.5);
                    EXPECT_GE(Contrast(measured.text, measured.background), 4.5) << "as drawn";
                    // A blue, and on a light theme the layouts' own.
                    EXPECT_GT(measured.styled.blue, std::max(measured.styled.red, measured.styled.green) + 40);
                    if (!theme.dark) {
                        EXPECT_EQ(measured.styled.red, 0);
                        EXPECT_EQ(measured.styled.green, 0);
                        EXPECT_EQ(measured.styled.blue, 255);
                    }
                }
                // Hiding this dialog is what the next round's first condition waits for.
                RequestClose(WindowOf(dialog.form));
            });
    }
    script.Step("both measured", [] { return true; }, [] { Application->Terminate(); });
    // The steps run inside the program's own loop, so the script has to be started before
    // RunKalmeoPlayer, which comes back only when the program ends.
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

// The tests are named Light and Dark because GoogleTest does not allow the colon of "Adwaita:dark"
// in a test name.
INSTANTIATE_TEST_SUITE_P(Themes, LinkContrast,
                         ::testing::Values(Theme{"Adwaita", false}, Theme{"Adwaita:dark", true}),
                         [](const auto& info) { return std::string(info.param.dark ? "Dark" : "Light"); });

} // namespace
