/*
 * Queues short messages and shows them one after another over the bottom of a window. The free
 * functions at the end go through one shared MessageLine, whose enqueue() calls showNext() when
 * nothing is showing. showNext() builds the label and an optional button on a host window and
 * starts the timer; the timeout or a press of the button leads to finish(), which removes them and
 * calls showNext() again, until the queue is empty. Widgets are created and deleted along this
 * path, so calls belong on the GUI thread.
 */
#include "widgets/message_line.h"

#include "theme/plum_theme.h"
#include "widgets/plum_button.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <deque>

namespace plumleaf {
namespace {
constexpr int kShowMs = 4000;
constexpr int kMaxLines = 3;
constexpr int kPadH = 18, kPadV = 12;

// The text as it fits on at most `maxLines` lines of `width`, the last one ending in an ellipsis
// when the text is longer.
QString fittedText(const QString& text, const QFont& font, int width, int maxLines)
{
    QString flat = text;
    // QTextLayout lays out a single paragraph and breaks lines at U+2028, not at a newline.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int restFrom = -1;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3, two lines are collected; if a third one starts, its start is noted and
        // everything from there on is squeezed into the last line. A text that ends sooner leaves
        // restFrom at -1 and is returned unchanged.
        if (lines.size() == maxLines - 1) {
            restFrom = line.textStart();
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (restFrom < 0)
        return text;
    QString rest = flat.mid(restFrom).simplified();
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
    return lines.join(QLatin1Char('\n'));
}

// A waiting message. Its context may be deleted meanwhile, which turns the pointer null and makes
// hostFor() choose another window.
struct Pending {
    QPointer<QWidget> context;
    QString text;
    QString actionLabel;
    std::function<void()> action;
};

// One line for the whole application: a message is shown for four seconds over the bottom of the
// window that asked for it; the next one waits until it has gone.
class MessageLine : public QObject {
public:
    static MessageLine& instance()
    {
        // Created on first use as a child of qApp, so the QApplication must exist before the first
        // call.
        static auto* line = new MessageLine(qApp);
        return *line;
    }

    void enqueue(QWidget* context, const QString& text, const QString& actionLabel = {},
                 std::function<void()> action = {})
    {
        // The same words already on the line or waiting are not said twice.
        if (!action && (current() == text || pending().contains(text)))
            return;
        // A message with an action gets here even if its words repeat, since its button may do
        // something different.
        m_queue.push_back({context, text, actionLabel, std::move(action)});
        if (!m_showing)
            showNext();
    }

    void clear()
    {
        m_queue.clear();
        m_timer.stop();
        if (m_host)
            m_host->removeEventFilter(this);
        // Deleting at once also nulls these QPointers, so the next showNext() starts without old
        // widgets.
        delete m_label;
        delete m_button;
        m_host = nullptr;
        m_showing = false;
        m_text.clear();
    }

    QString current() const { return m_showing ? m_text : QString(); }
    QStringList pending() const
    {
        QStringList out;
        for (const auto& p : m_queue)
            out.append(p.text);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The label and button are in no layout, so they must be placed again when the host
        // changes size. The event itself still goes on to the host.
        if (watched == m_host && event->type() == QEvent::Resize)
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    explicit MessageLine(QObject* parent) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kShowMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(); });
    }

    static QWidget* hostFor(QWidget* context)
    {
        if (context)
            return context->window();
        if (QWidget* active = QApplication::activeWindow())
            return active;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && !w->inherits("QMenu"))
                return w;
        return nullptr;
    }

    void showNext()
    {
        // The one place in the normal cycle where m_showing returns to false; from then on
        // enqueue() shows a new message directly.
        if (m_queue.empty()) {
            m_showing = false;
            m_text.clear();
            return;
        }
        Pending next = m_queue.front();
        m_queue.pop_front();
        m_showing = true;
        m_text = next.text;
        // The screen may have closed while the message waited: it then shows on the window.
        m_host = hostFor(next.context);
        // Without a window nothing is drawn, but the timer below still runs, so the message takes
        // its turn and the queue moves on.
        if (m_host) {
            m_host->installEventFilter(this);
            m_label = new QLabel(m_host);
            m_label->setObjectName(QStringLiteral("plumMessageLine"));
            m_label->setText(next.text);
            m_label->setAccessibleName(next.text);  // whole, also when the line shows it cut
            m_label->setTextFormat(Qt::PlainText);
            m_label->setWordWrap(true);
            m_label->setFont(plumBody(16));
            // Clicks on the label reach what lies beneath it. The button is a child of the host,
            // not of the label, so it still takes them.
            m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (next.action) {
                m_button = new PlumButton(next.actionLabel, [this, action = next.action] {
                    // The action runs while m_showing is still true, so a message it sends joins
                    // the queue and is picked up by finish().
                    action();
                    m_timer.stop();
                    finish();
                }, false, 13, 4, m_host);
                m_button->setObjectName(QStringLiteral("plumMessageAction"));
                m_button->setAccessibleName(next.actionLabel);
            }
            // The right padding keeps the text clear of the button: a button 70 wide gives 100,
            // which is its width, the 12 to the label's edge and a gap of 18.
            const int room = m_button ? m_button->sizeHint().width() + 30 : 18;
            m_label->setStyleSheet(QStringLiteral("QLabel { background: rgba(46,36,24,235); color: #FFFBF3;"
                                                  " border-radius: 6px; padding: 12px %1px 12px 18px; }")
                                       .arg(room));
            auto* fade = new QGraphicsOpacityEffect(m_label);
            fade->setOpacity(0.0);
            m_label->setGraphicsEffect(fade);
            // No start value is set, so the fade begins at the effect's current opacity of 0. As a
            // child of the label, the animation ends with it.
            auto* anim = new QPropertyAnimation(fade, "opacity", m_label);
            anim->setDuration(180);
            anim->setEndValue(1.0);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
            place();
            m_label->show();
            m_label->raise();
            if (m_button) {
                m_button->show();
                m_button->raise();
            }
        }
        m_timer.start();
    }

    void place()
    {
        if (!m_label || !m_host)
            return;
        const int margin = 12;
        // A host 1000 wide gives a label of 720, placed at x = 140; one 300 wide gives 276.
        const int width = std::min(m_host->width() - 2 * margin, 720);
        m_label->setFixedWidth(std::max(40, width));
        // At most three lines, and never more than a quarter of the window: a longer text is cut
        // with an ellipsis instead of covering the screen.
        const QFontMetricsF metrics(m_label->font());
        // With a line spacing of 20, a window 600 high has room for (150 - 24) / 20 = 6 lines, so
        // kMaxLines decides; one 200 high has room for 1. The outer max keeps one line even in a
        // very low window.
        const int room = std::max(1, (m_host->height() / 4 - 2 * kPadV) / std::max(1, int(metrics.lineSpacing())));
        // Fitted from the whole m_text each time, not from the label's cut text, so words return
        // when the window grows.
        m_label->setText(fittedText(m_text, m_label->font(), m_label->width() - 2 * kPadH - 2, std::min(kMaxLines, room)));
        const int h = m_label->heightForWidth(m_label->width());
        // A label that reports no height for its width falls back to its size hint.
        m_label->setFixedHeight(h > 0 ? h : m_label->sizeHint().height());
        m_label->move((m_host->width() - m_label->width()) / 2, m_host->height() - m_label->height() - margin);
        m_label->raise();
        if (m_button) {
            const QSize size = m_button->sizeHint();
            m_button->setGeometry(m_label->geometry().right() - size.width() - 12,
                                  m_label->geometry().center().y() - size.height() / 2, size.width(), size.height());
            m_button->raise();
        }
    }

    void finish()
    {
        if (m_host)
            m_host->removeEventFilter(this);
        if (m_label)
            m_label->deleteLater();
        if (m_button) {
            // Hidden at once; deleted later, as this may run inside the button's own click.
            m_button->hide();
            m_button->deleteLater();
        }
        // deleteLater() leaves the pointers set until the event loop runs, so they are cleared by
        // hand. Otherwise showNext() would take the old button for the next message's own.
        m_label = nullptr;
        m_button = nullptr;
        m_host = nullptr;
        showNext();
    }

    std::deque<Pending> m_queue;
    bool m_showing = false;
    QString m_text;
    // The label and button are children of the host and die with it. These pointers then turn
    // null, so place() and finish() skip them while the timer still moves the queue on.
    QPointer<QWidget> m_host;
    QPointer<QLabel> m_label;
    QPointer<PlumButton> m_button;
    QTimer m_timer;
};
} // namespace

void showPlumMessage(QWidget* context, const QString& text)
{
    MessageLine::instance().enqueue(context, text);
}

// An empty `action` gives no button, and the message then falls under the check for repeated
// words.
void showPlumMessage(QWidget* context, const QString& text, const QString& actionLabel, std::function<void()> action)
{
    MessageLine::instance().enqueue(context, text, actionLabel, std::move(action));
}

QString currentPlumMessage()
{
    return MessageLine::instance().current();
}

QStringList pendingPlumMessages()
{
    return MessageLine::instance().pending();
}

void clearPlumMessagesForTesting()
{
    MessageLine::instance().clear();
}
} // namespace plumleaf
