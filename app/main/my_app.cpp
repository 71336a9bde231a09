#include "main/my_app.h"

#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/splash_screen.h"
#include "services/settings_service.h"
#include "theme/plum_theme.h"
#include "widgets/message_line.h"
#include "widgets/tab_order.h"
#include "widgets/undo_controls.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace plumleaf {
MyApp::MyApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_stack(new PlumScreenStack(this))
{
    setWindowTitle(QStringLiteral("Plumleaf"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PlumColors::background);
    setPalette(pal);
    setAutoFillBackground(true);
    m_stack->setRoot(new SplashScreen);
    connect(&PlumSettings::instance(), &PlumSettings::changed, this, &MyApp::rebuild);
    installUndoShortcuts(this);
    connect(&LibraryDocument::instance(), &LibraryDocument::saveProblem, this,
            [this](const QString& message) { showPlumMessage(this, message); });
}

void MyApp::closeEvent(QCloseEvent* event)
{
    if (m_readyToClose) {
        QWidget::closeEvent(event);
        return;
    }
    // The window stays until the library is stored; the event loop goes on meanwhile.
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        saveThenClose();
    }
}

QCoro::Task<void> MyApp::saveThenClose()
{
    QPointer<MyApp> self(this);
    LibraryDocument& doc = LibraryDocument::instance();
    QTimer::singleShot(closeWaitMs, this, [this, &doc] {
        if (m_readyToClose)
            return;
        doc.writeRescueNow();  // the save hangs: keep the text where the next start can be helped
        m_readyToClose = true;
        close();
    });
    co_await doc.close();
    if (!self || m_readyToClose)
        co_return;
    m_readyToClose = true;
    // With nothing left to store the await does not suspend, so this still runs inside the close
    // that was just ignored, where a nested close() is dropped: close from the event loop instead.
    QTimer::singleShot(0, this, [this] { close(); });
}

bool MyApp::focusNextPrevChild(bool next)
{
    // The toolkit's own chain would also visit the screen still fading out beneath.
    if (QWidget* screen = m_stack->top())
        return moveFocusInReadingOrder(screen, next);
    return QWidget::focusNextPrevChild(next);
}

void MyApp::rebuild()
{
    // The theme is a pure function of nothing, so a rebuild changes nothing visible; screens
    // that show settings listen to the notifications themselves.
    ++m_rebuilds;
    update();
}
} // namespace plumleaf
