#pragma once
#include <QCoro/QCoroTask>

class QWidget;

namespace plumleaf {
// The screen stack of the main window. Screens are QWidgets; the stack owns them.
class PlumRoute {
public:
    // Pushes `screen` over the screen holding `context` with the fade (650 ms in). Completes when
    // the pushed screen has been popped again (callers that redraw on return await it).
    static QCoro::Task<void> fade(QWidget* context, QWidget* screen);
    // The toolkit's standard page transition (Settings -> About); completes on pop.
    static QCoro::Task<void> standard(QWidget* context, QWidget* screen);
    // Replaces the screen holding `context` by `screen` with the fade.
    static void replace(QWidget* context, QWidget* screen);
    // Closes the screen holding `context` (fade out 400 ms). Does nothing for the bottom screen.
    static void pop(QWidget* context);
    // The top screen of the stack that holds `context` (tests, and "is it still shown").
    static QWidget* top(QWidget* context);
};
} // namespace plumleaf
