/*
 * Checks that the address built for a station keeps its host, its one-based station number and its
 * signed theme number for ordinary and extreme themes.
 */
#include "BuildConfig.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(StationAddress, CarriesStationAndThemeInDecimal)
{
    const std::string host = std::string("http://") + build::PortalHost;
    // station is an index into Stations, while the id in the address is one higher: index 2 gives
    // id=3.
    struct Case {
        std::size_t station;
        std::int32_t theme;
        const char* pathAndQuery;
    } cases[] = {
        {0, 0, "/index.php?id=1&styl=0"},
        {1, 2, "/index.php?id=2&styl=2"},
        {2, 7, "/index.php?id=3&styl=7"},
        {3, -1, "/index.php?id=4&styl=-1"},
        {0, 10, "/index.php?id=1&styl=10"},
        {1, INT32_MIN, "/index.php?id=2&styl=-2147483648"},
        {2, INT32_MAX, "/index.php?id=3&styl=2147483647"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StationAddress(Stations[c.station], c.theme), host + c.pathAndQuery);
}

} // namespace
