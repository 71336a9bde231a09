/*
 * Checks how a logical position and size become physical pixels: the value times the DPI over 96,
 * with fractions dropped. The first test feeds fixed DPI values to ScaleForDpi; the second places
 * a hidden native window and compares its real outer rectangle with the same calculation for the
 * monitor nearest the point.
 */
#include "win32_test_support.h"
#include "window_placement.h"

#include <gtest/gtest.h>

using namespace plumleaf::win32;
using namespace plumleaf::win32::testing;

TEST(Win32Placement, ScalesLogicalPlacementByMonitorDpi)
{
    // At 168 DPI the position 10 gives 10 * 168 / 96 = 17.5, expected as 17, and the width 1280
    // gives 2240.
    struct Case {
        UINT dpi;
        PhysicalPlacement placement;
    } cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},   // 125 %: 12.5 truncates to 12
        {144, {15, 15, 1920, 1080}},  // 150 %
        {168, {17, 17, 2240, 1260}},  // 175 %
        {192, {20, 20, 2560, 1440}},
    };
    for (const Case& c : cases) {
        const PhysicalPlacement p = ScaleForDpi(POINT{10, 10}, SIZE{1280, 720}, c.dpi);
        EXPECT_EQ(p.x, c.placement.x) << c.dpi;
        EXPECT_EQ(p.y, c.placement.y) << c.dpi;
        EXPECT_EQ(p.width, c.placement.width) << c.dpi;
        EXPECT_EQ(p.height, c.placement.height) << c.dpi;
    }
}

// The window's outer rectangle, frame included, lands where the monitor's DPI puts it.
TEST(Win32Placement, PlacesTheWholeWindowForTheMonitorsDpi)
{
    TestWindow window(L"Plumleaf placement");
    ASSERT_NE(window.handle(), nullptr);
    PhysicalPlacement asked{};
    ASSERT_TRUE(PlaceWindow(window.handle(), POINT{10, 10}, SIZE{640, 360}, &asked));

    // The DPI is queried, so the expected numbers follow the scaling of the machine that runs the
    // test.
    const PhysicalPlacement expected = ScaleForDpi(POINT{10, 10}, SIZE{640, 360},
                                                   DpiOfMonitorNearest(POINT{10, 10}));
    EXPECT_EQ(asked.x, expected.x);
    EXPECT_EQ(asked.width, expected.width);
    RECT rect{};
    GetWindowRect(window.handle(), &rect);
    EXPECT_EQ(rect.left, expected.x);
    EXPECT_EQ(rect.top, expected.y);
    EXPECT_EQ(rect.right - rect.left, expected.width);
    EXPECT_EQ(rect.bottom - rect.top, expected.height);
    EXPECT_FALSE(IsWindowVisible(window.handle())) << "placing does not show the window";
}
