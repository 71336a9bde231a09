#include "qt_host_glue.h"

#include "title_bar_theme.h"
#include "window_placement.h"

#include <QCoreApplication>

#include <windows.h>

namespace plumleaf::win32 {

WindowsProcess::WindowsProcess()
    : console_(AttachConsoleForOutput())
{
}

MainWindowGlue::MainWindowGlue(QWidget& window)
    : window_(&window)
{
    // winId() creates the native window now, hidden, so it is placed and themed before its first
    // frame. The whole window, frame included, goes to (10, 10) with 1280 x 720 logical pixels on
    // the monitor there; Qt takes the new geometry from the move and size messages.
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    PlaceWindow(handle, POINT{10, 10}, SIZE{1280, 720});
    ApplyTitleBarTheme(handle);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool MainWindowGlue::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "windows_generic_MSG" || !window_)
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd == reinterpret_cast<HWND>(window_->internalWinId()))
        FollowColourMode(msg->hwnd, msg->message, msg->lParam);
    return false; // Qt handles the message as usual
}

} // namespace plumleaf::win32
