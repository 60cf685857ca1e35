// Where a window laid out at a place goes on a screen of a given work area.
#include "toolkit/Placement.h"

#include <gtest/gtest.h>

namespace {

using toolkit::KeptInside;
using toolkit::TScreenRect;

struct PlacementCase {
    const char* name;
    TScreenRect window;
    TScreenRect workArea;
    int left, top;
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, KeepsTheLaidOutPlaceWhereTheWindowFitsAndMovesItInJustFarEnoughWhereNot)
{
    const PlacementCase& c = GetParam();
    const TScreenRect placed = KeptInside(c.window, c.workArea);
    EXPECT_EQ(placed.left, c.left);
    EXPECT_EQ(placed.top, c.top);
    EXPECT_EQ(placed.width, c.window.width);
    EXPECT_EQ(placed.height, c.window.height);
}

// The main window (490 x 276 with its menu bar) at 201, 356, and screens
// around it; a panel takes the work area's top 32 pixels where there is one.
INSTANTIATE_TEST_SUITE_P(Screens, Placement, ::testing::Values(
    PlacementCase{"Fits", {201, 356, 490, 276}, {0, 0, 1280, 1024}, 201, 356},
    PlacementCase{"FitsExactly", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0, 0},
    PlacementCase{"BelowTheBottomEdge", {201, 356, 490, 276}, {0, 0, 1024, 600}, 201, 324},
    PlacementCase{"ScaledTwiceOn1280x1024", {201, 356, 490, 276}, {0, 0, 640, 512}, 150, 236},
    PlacementCase{"UnderAPanelAtTheTop", {201, 10, 490, 276}, {0, 32, 1280, 992}, 201, 32},
    PlacementCase{"LeftOfASecondMonitor", {1200, 356, 490, 276}, {1280, 0, 1920, 1080}, 1280, 356},
    PlacementCase{"RightOfTheWorkArea", {1000, 100, 490, 276}, {0, 0, 1280, 1024}, 790, 100},
    PlacementCase{"LargerThanTheWorkArea", {201, 356, 490, 276}, {0, 24, 400, 200}, 0, 24},
    PlacementCase{"NegativeLaidOutPlace", {-50, -20, 490, 276}, {0, 0, 1280, 1024}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
