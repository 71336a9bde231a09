#pragma once
class QWidget;

namespace plumleaf {
// A close request from the window system for `window` (the main window) is honoured even while
// a modal dialog (a file, folder or save dialog) blocks it: Qt itself drops such requests, and
// the program would run on behind the dialog. The window is then closed as if nothing blocked
// it (its screens save what they hold); the dialogs are its transients and end with it.
void honourCloseRequestsWhileBlocked(QWidget* window);
} // namespace plumleaf
