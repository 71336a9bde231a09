/*
 * Finds the scale of the monitor nearest to the requested origin, turns the logical rectangle into
 * physical pixels with it, and passes the result to SetWindowPos.
 */
#include "window_placement.h"

#include <shellscalingapi.h>

namespace plumleaf::win32 {

PhysicalPlacement ScaleForDpi(POINT origin, SIZE size, UINT dpi)
{
    // At 144 dpi the factor is 1.5, so a width of 101 becomes 151.5 and the cast below makes it
    // 151.
    const double factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    return {static_cast<int>(origin.x * factor), static_cast<int>(origin.y * factor),
            static_cast<int>(size.cx * factor), static_cast<int>(size.cy * factor)};
}

UINT DpiOfMonitorNearest(POINT point)
{
    UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
    const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return x;
}

bool PlaceWindow(HWND window, POINT origin, SIZE size, PhysicalPlacement* placed)
{
    const PhysicalPlacement p = ScaleForDpi(origin, size, DpiOfMonitorNearest(origin));
    if (placed)
        *placed = p;
    return SetWindowPos(window, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE)
        != FALSE;
}

} // namespace plumleaf::win32
