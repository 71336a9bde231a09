#pragma once
#include "main/app_main.h"
#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QProgressBar;

namespace plumleaf {
// A window with the splash picture, a moving bar and "Opening your library…", for a start whose
// load takes long (a very large library). A normal start never shows it: nothing is drawn
// before the settings and the library are loaded unless that takes longer than `delayMs`.
class LoadingSplash : public QWidget {
    Q_OBJECT
public:
    explicit LoadingSplash(QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar;
};

// Runs `load`; when it has not finished after `delayMs`, shows a LoadingSplash until it has.
QCoro::Task<StartupReport> loadShowingProgress(std::function<QCoro::Task<StartupReport>()> load, int delayMs = 1000);
} // namespace plumleaf
