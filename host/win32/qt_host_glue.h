#pragma once
// Windows side of the Qt host (host/main.cpp, under _WIN32): process set-up before the
// QApplication exists, and the main window's placement and title-bar theme.

#include "process_setup.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace plumleaf::win32 {

// Attaches a console for output (or opens one under a debugger) and makes the UI thread a
// single-threaded COM apartment. Create it first in main() and keep it for the whole run.
class WindowsProcess {
public:
    WindowsProcess();

private:
    ConsoleOutcome console_;
    ComApartment com_;
};

// For the life of the object: `window` (not yet shown) opens at (10, 10) with 1280 x 720 logical
// pixels, frame included, on the monitor there; its title bar follows the user's colour mode now
// and after every colour-mode change Windows reports.
class MainWindowGlue final : public QAbstractNativeEventFilter {
public:
    explicit MainWindowGlue(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
};

} // namespace plumleaf::win32
