#include "qt_host_glue.h"

#include "title_bar_theme.h"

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
    window.move(10, 10);
    // winId() creates the native window now, so the first frame already has the right title bar.
    ApplyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool MainWindowGlue::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "windows_generic_MSG" || !window_)
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd == reinterpret_cast<HWND>(window_->internalWinId())
        && IsColorSchemeChange(msg->message, msg->lParam))
        ApplyTitleBarTheme(msg->hwnd);
    return false; // Qt handles the message as usual
}

} // namespace plumleaf::win32
