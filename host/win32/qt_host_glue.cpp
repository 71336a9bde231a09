#include "qt_host_glue.h"

#include "title_bar_theme.h"
#include "window_placement.h"

#include <QCoreApplication>
#include <QScreen>

#include <windows.h>

namespace plumleaf::win32 {
namespace {
// Qt shows a window with the client geometry it holds, which a hidden window's move and size
// messages do not update in time: handed the client area the placement left, it keeps the
// frame where it was put. Qt's logical pixels keep each screen's native origin.
void KeepClientArea(QWidget& window, HWND handle)
{
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(handle, &client) || !ClientToScreen(handle, &origin))
        return;
    const QScreen* screen = window.screen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPointF screenOrigin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    const QPointF topLeft = screenOrigin + (QPointF(origin.x, origin.y) - screenOrigin) / ratio;
    window.setGeometry(QRectF(topLeft, QSizeF(client.right, client.bottom) / ratio).toRect());
}
} // namespace

WindowsProcess::WindowsProcess()
    : console_(AttachConsoleForOutput())
{
}

MainWindowGlue::MainWindowGlue(QWidget& window)
    : window_(&window)
{
    // winId() creates the native window now, hidden, so it is placed and themed before its first
    // frame. The whole window, frame included, goes to (10, 10) with 1280 x 720 logical pixels on
    // the monitor there.
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    if (PlaceWindow(handle, POINT{10, 10}, SIZE{1280, 720}))
        KeepClientArea(window, handle);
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
