/*
 * Shows a small window with a picture and a busy bar while a slow load runs. loadShowingProgress()
 * starts a timer and the load together; whichever finishes first decides whether a LoadingSplash
 * is created, and the two sides share a flag and a guarded pointer to agree on that.
 */
#include "main/loading_splash.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace plumleaf {

LoadingSplash::LoadingSplash(QWidget* parent) : QWidget(parent), m_bar(new QProgressBar)
{
    // Not the main window's title: scripts and the window list tell the two apart.
    setWindowTitle(QStringLiteral("Plumleaf – opening your library"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PlumColors::background);
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new FullArt(Backdrops::splash), 1);
    auto* text = new QLabel(QStringLiteral("Opening your library…"));
    text->setFont(plumBody(18));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    m_bar->setRange(0, 0);  // moving: the length of the load is not known beforehand
    m_bar->setTextVisible(false);
    // The bar shows no text, so this name is what a screen reader has to announce.
    m_bar->setAccessibleName(QStringLiteral("Opening your library"));
    layout->addWidget(m_bar);
    resize(640, 420);
}

// Takes the function by value, so it lives in the coroutine's frame until the load is done, even
// when the caller passed a temporary lambda.
QCoro::Task<StartupReport> loadShowingProgress(std::function<QCoro::Task<StartupReport>()> load, int delayMs)
{
    // Held through shared pointers because the timer's closure can outlast this coroutine. The
    // inner QPointer turns null when the user closes the splash, which deletes it.
    auto splash = std::make_shared<QPointer<LoadingSplash>>();
    auto done = std::make_shared<bool>(false);
    QTimer::singleShot(delayMs, [splash, done] {
        // The timer is not cancelled, so a quick load is caught here: done after 300 ms with a
        // delay of 1000, the timer still fires at 1000 and creates nothing.
        if (*done)
            return;
        *splash = new LoadingSplash;
        (*splash)->setAttribute(Qt::WA_DeleteOnClose);
        (*splash)->show();
    });
    StartupReport report = co_await load();
    *done = true;
    if (*splash)
        (*splash)->close();
    co_return report;
}
} // namespace plumleaf
