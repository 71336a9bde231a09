#pragma once
// Placing a top-level window in logical pixels (96 per inch) on the monitor it will appear on.

#include <windows.h>

namespace plumleaf::win32 {

// Origin and size in physical pixels for logical ones at `dpi`, truncated toward zero.
struct PhysicalPlacement {
    int x;
    int y;
    int width;
    int height;
};
PhysicalPlacement ScaleForDpi(POINT origin, SIZE size, UINT dpi);

// Dots per inch of the monitor nearest to `point` (96 when Windows cannot tell).
UINT DpiOfMonitorNearest(POINT point);

// Moves `window` (frame included) to `origin` with `size`, both logical, scaled for the monitor
// nearest to the origin, without changing its z-order or activating it. Returns whether Windows
// took it; `placed` (optional) receives the physical placement asked for.
bool PlaceWindow(HWND window, POINT origin, SIZE size, PhysicalPlacement* placed = nullptr);

} // namespace plumleaf::win32
