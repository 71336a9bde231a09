/*
 * Holds back input while a copy runs and shows a progress card only if the copy takes long enough.
 * From construction on, an application-wide event filter swallows input aimed at widgets inside
 * the same window, while a timer polls the ticket and brings up the card once the delay has
 * passed. Cancel and Escape both end in cancel(), which hides the card but leaves the filter in
 * place. Input is released only when the object is destroyed, so its owner must keep it until the
 * copy has really stopped.
 */
#include "widgets/plum_progress.h"

#include "theme/plum_theme.h"
#include "widgets/dialog_card.h"
#include "widgets/plum_button.h"
#include "widgets/tab_order.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace plumleaf {
namespace {
constexpr int kTickMs = 50;

// The replaceable clock lives in a function-local static shared by every PlumProgress; it stays
// empty unless a test sets it.
PlumProgress::Clock& testClock()
{
    static PlumProgress::Clock clock;
    return clock;
}

// Milliseconds from an arbitrary start, so only differences mean anything. The steady clock does
// not jump when the system time is changed.
qint64 now()
{
    if (const auto& clock = testClock())
        return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QLabel* inkLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A file name that happens to contain markup is shown literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, PlumColors::ink);
    label->setPalette(pal);
    return label;
}

// Names the events that the filter may swallow. Painting, timers, resizing and focus changes are
// not among them, so the window keeps drawing and updating behind the barrier.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}
} // namespace

// To be set before a PlumProgress is created: m_started is read from the clock in the constructor,
// and a later change would compare times from two different clocks.
void PlumProgress::setClockForTesting(Clock clock)
{
    testClock() = std::move(clock);
}

PlumProgress::PlumProgress(QWidget* context, const QString& fileName, CopyTicketPtr ticket)
    : QWidget(context ? context->window() : nullptr), m_ticket(std::move(ticket)), m_fileName(fileName), m_started(now()),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("plumProgress"));
    setAttribute(Qt::WA_NoMousePropagation);
    hide();  // an invisible barrier until the card is due
    // Remembered now, because showCard() moves the focus to the Cancel button.
    m_opener = QApplication::focusWidget();

    m_card = new DialogCard(this);
    m_card->setObjectName(QStringLiteral("plumProgressCard"));
    m_card->setAccessibleName(QStringLiteral("Adding to the page"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* title = inkLabel(QStringLiteral("Adding to the page"), plumTitle(20), m_card);
    title->setWordWrap(true);
    column->addWidget(title);

    m_name = inkLabel(QString(), plumBody(16), m_card);
    m_name->setObjectName(QStringLiteral("plumProgressName"));
    m_name->setToolTip(fileName);
    m_name->setMinimumWidth(1);
    // The name's own width is ignored, so a long file name cannot widen the card; showName()
    // shortens it to the space it gets, and the tooltip keeps it whole.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_name);

    m_bar = new QProgressBar(m_card);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // The 5 px radius in the style sheet is half of this height, which gives the bar round ends.
    m_bar->setFixedHeight(10);
    m_bar->setAccessibleName(QStringLiteral("Copying %1").arg(fileName));
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 5px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 5px; }")
                             .arg(PlumColors::fieldBorder.name(), PlumColors::seed.name()));
    column->addWidget(m_bar);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_percent = inkLabel(QString(), plumBody(16), m_card);
    m_percent->setObjectName(QStringLiteral("plumProgressPercent"));
    row->addWidget(m_percent);
    row->addStretch(1);
    m_cancel = new PlumButton(QStringLiteral("Cancel"), [this] { cancel(); }, false, 15, 8, m_card);
    row->addWidget(m_cancel);
    column->addLayout(row);

    // Input goes straight to the other widgets of the window, not through this one, so only a
    // filter on the application sees it in time.
    qApp->installEventFilter(this);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    connect(m_timer, &QTimer::timeout, this, &PlumProgress::tick);
    m_timer->start(kTickMs);
    tick();
}

// The focus is handed back only if the card was shown, as nothing took it away before that.
PlumProgress::~PlumProgress()
{
    // Back to the control that started the copy (the add button), if it is still there.
    if (m_cardShown && m_opener && m_opener->isVisible() && m_opener->isEnabled())
        focusAndReveal(m_opener, Qt::OtherFocusReason);
}

QString PlumProgress::shownName() const
{
    return m_name->text();
}

QString PlumProgress::percentText() const
{
    return m_percent->text();
}

void PlumProgress::tick()
{
    // The timer keeps running after a cancel; without this check the card could come up again.
    if (m_cancelled)
        return;
    // A copy that ends before kShowAfterMs has passed never shows a card.
    if (!m_cardShown && now() - m_started >= kShowAfterMs)
        showCard();
    if (!m_cardShown)
        return;
    const int percent = m_ticket->percent();
    if (m_bar->value() != percent)
        m_bar->setValue(percent);
    m_percent->setText(QStringLiteral("%1 %").arg(percent));
}

void PlumProgress::showCard()
{
    m_cardShown = true;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    else
        resize(560, 360);
    // Called directly because a hidden widget gets its resize event only when it is shown.
    placeCard();
    show();
    raise();
    // With the focus inside the card, key presses pass the filter, and Enter or Space cancels.
    m_cancel->setFocus(Qt::PopupFocusReason);
}

void PlumProgress::cancel()
{
    // The button and Escape can both get here, repeatedly; the ticket is cancelled and the signal
    // sent only once.
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_ticket->cancel();
    hide();  // input stays held until the copy has stopped and this goes
    emit cancelled();
}

// Shortens from m_fileName each time, not from the shown text, so a wider card brings letters
// back. Cutting in the middle keeps the start of the name and its extension. Before the label has
// a real width the full name is set.
void PlumProgress::showName()
{
    const int width = m_name->width();
    m_name->setText(width > 1 ? m_name->fontMetrics().elidedText(m_fileName, Qt::ElideMiddle, width) : m_fileName);
}

void PlumProgress::placeCard()
{
    // Leaves 24 px on each side within limits: a 560 px window gives 440, a 400 px one gives 352.
    const int width = std::clamp(this->width() - 48, 240, 440);
    m_card->setFixedWidth(width);
    QLayout* layout = m_card->layout();
    const int height = std::max(layout->totalSizeHint().height(), layout->totalMinimumSize().height());
    // The card is never taller than the window.
    m_card->setFixedHeight(std::min(height, std::max(0, this->height())));
    m_card->move((this->width() - m_card->width()) / 2, std::max(0, (this->height() - m_card->height()) / 2));
    // Applies the new sizes at once; otherwise showName() would measure the label's old width.
    layout->activate();
    showName();
}

void PlumProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));  // the barrier: black at 54 %
}

void PlumProgress::resizeEvent(QResizeEvent*)
{
    placeCard();
}

bool PlumProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        // The overlay has to follow the window's size itself, as no layout manages it. A new child
        // is still being built when ChildAdded arrives, so raising waits for the next turn of the
        // event loop.
        if (event->type() == QEvent::Resize && m_cardShown)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && m_cardShown)
            QTimer::singleShot(0, this, [this] { raise(); });  // nothing added later covers the card
        return false;
    }
    if (!isInput(event->type()))
        return false;
    // A shortcut's event goes to the shortcut object; it counts for the window of its widget.
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target && watched->parent())
        target = qobject_cast<QWidget*>(watched->parent());
    // Other windows keep their input, and without a parent window nothing is held back.
    if (!target || !parentWidget() || target->window() != window())
        return false;
    // Checked before the card's state, so Escape cancels even while the card is not yet visible.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // Input reaches the card only while it is shown; before that and after a cancel it is
    // swallowed too.
    if (m_cardShown && !m_cancelled && (target == this || isAncestorOf(target)))
        return false;
    event->accept();  // an accepted shortcut override keeps the shortcut from running
    return true;
}
} // namespace plumleaf

