#pragma once
// The host's own main window: a Win32Window whose content is a canvas that draws the
// Plumleaf title on parchment. The window stays hidden until the canvas has its first frame.

#include "win32_window.h"

#include <memory>

namespace plumleaf::win32 {

class Canvas;

// Posted to the main window once the canvas holds its first frame.
inline constexpr UINT kFirstFrameMessage = WM_APP + 1;

class MainWindow : public Win32Window {
public:
    MainWindow();
    ~MainWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) noexcept override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    std::unique_ptr<Canvas> canvas_;
};

} // namespace plumleaf::win32
