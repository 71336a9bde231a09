/*
 * Shows modal dialogs as a widget laid over the caller's window and hands the answer back through
 * a coroutine. The entry functions build an overlay, fill its card from top to bottom, open it and
 * then wait for finished(). Buttons, Esc, Enter in the text field and clicks outside the card all
 * lead to finish(), which answers once. Open overlays share one list in opening order, and only
 * the last of them filters the application's input. The waiting coroutine, not the overlay itself,
 * schedules the deletion, so the field can still be read after the dialog has closed.
 */
#include "widgets/plum_prompt.h"

#include "theme/plum_theme.h"
#include "widgets/dialog_card.h"
#include "widgets/plum_button.h"
#include "widgets/plum_text_field.h"
#include "widgets/tab_order.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace plumleaf {
namespace {
// The modal barrier over the whole window: a scrim that closes the dialog when clicked, and a
// filter that keeps input away from everything beneath while the dialog is open.
class PromptOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PromptOverlay(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("plumPrompt"));
        setAttribute(Qt::WA_NoMousePropagation);
        // Read before open() moves the focus, so finish() knows where to send it back.
        opener = QApplication::focusWidget();
        card = new DialogCard(this);
        card->setObjectName(QStringLiteral("plumPromptCard"));
        column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(16);
        openOverlays().append(this);
        // A filter on the application sees input before the widget it is meant for, which is what
        // lets eventFilter() swallow it.
        qApp->installEventFilter(this);
        if (window)
            window->installEventFilter(this);
    }
    // Also covers a window destroyed with its dialog open: the overlay goes as its child, and no
    // dangling pointer stays in the list.
    ~PromptOverlay() override { openOverlays().removeAll(this); }

    static QList<PromptOverlay*>& openOverlays()
    {
        static QList<PromptOverlay*> list;
        return list;
    }

    void addTitle(const QString& title)
    {
        card->setAccessibleName(title);  // a dialog for screen readers, named by its heading
        auto* label = new QLabel(title, card);
        label->setObjectName(QStringLiteral("plumPromptTitle"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(plumTitle(20));
        label->setWordWrap(true);
        setInk(label);
        column->addWidget(label);
    }

    // Sets `cancel`, so a caller that wants it as the focus target has to call this first.
    void addButtons(const QString& confirm)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        cancel = new PlumButton(QStringLiteral("Cancel"), [this] { finish(false); }, false, 15, 8, card);
        row->addWidget(cancel);
        row->addWidget(new PlumButton(confirm, [this] { finish(true); }, false, 15, 8, card));
        column->addLayout(row);
    }

    static void setInk(QWidget* w)
    {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, PlumColors::ink);
        w->setPalette(pal);
    }

    // Call this once the card is filled: the card is measured and placed before show(), and the
    // focus goes to focusTarget, or to the card when there is none.
    void open()
    {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        else
            resize(560, 360);
        placeCard();
        show();
        raise();
        if (focusTarget)
            focusTarget->setFocus(Qt::PopupFocusReason);
        else
            card->setFocus(Qt::PopupFocusReason);
    }

    void finish(bool accepted)
    {
        if (done)
            return;
        // From here on a second answer is dropped and eventFilter() lets input through again.
        done = true;
        hide();
        // The control that opened the dialog has the focus again (if it is still there).
        if (opener && opener->isVisible() && opener->isEnabled())
            focusAndReveal(opener, Qt::OtherFocusReason);
        // Comes last because the waiting coroutine goes on from this signal and schedules the
        // deletion of this widget.
        emit finished(accepted);
    }

    // The body text, in a scrolling box that gives up height when the card would not fit the window.
    void addBody(QLabel* label)
    {
        body = label;
        bodyBox = new QScrollArea(card);
        bodyBox->setObjectName(QStringLiteral("plumPromptBody"));
        bodyBox->setFrameShape(QFrame::NoFrame);
        bodyBox->setWidgetResizable(true);
        bodyBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Keeps Tab moving among the buttons without a stop at the scrolling box.
        bodyBox->setFocusPolicy(Qt::NoFocus);
        bodyBox->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        bodyBox->viewport()->setAutoFillBackground(false);
        bodyBox->verticalScrollBar()->setStyleSheet(plumScrollBarStyle());
        label->setAutoFillBackground(false);
        bodyBox->setWidget(label);
        column->addWidget(bodyBox);
    }

    QWidget* card = nullptr;
    QVBoxLayout* column = nullptr;
    // Both stay null in a dialog without addBody(); placeCard() then skips the fitting of the
    // text.
    QLabel* body = nullptr;
    QScrollArea* bodyBox = nullptr;
    QPointer<QWidget> focusTarget;
    // May be destroyed while the dialog is open; the pointer then reads null and no focus is given
    // back.
    QPointer<QWidget> opener;
    PlumTextField* field = nullptr;
    PlumButton* cancel = nullptr;
    bool done = false;

signals:
    void finished(bool accepted);

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 138));  // the toolkit's barrier: black at 54 %
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press that the card leaves unhandled is passed up to here as well, so its position
        // decides whether it was outside.
        if (!card->geometry().contains(e->position().toPoint()))
            finish(false);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            finish(false);
            return;
        }
        e->accept();  // nothing reaches the screen beneath
    }
    void resizeEvent(QResizeEvent*) override { placeCard(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // No layout manages the overlay, so it follows the window's size by hand.
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            return false;
        }
        // ChildAdded arrives while the new child is still being set up, so the raise waits for the
        // next turn of the event loop. With `this` as context the call is dropped if the overlay
        // is gone by then.
        if (watched == parentWidget() && event->type() == QEvent::ChildAdded && !done) {
            // A view added to the window later must not cover the barrier.
            QTimer::singleShot(0, this, [this] { raise(); });
            return false;
        }
        // With two dialogs stacked, the lower one must not take clicks on the upper one for clicks
        // outside itself.
        if (done || openOverlays().isEmpty() || openOverlays().last() != this)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride: {
            // Objects that are not widgets and widgets of other top-level windows keep their
            // events.
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w || w->window() != window())
                return false;
            if (w == this || isAncestorOf(w))
                return false;
            // A press that reached something beneath the barrier is a click outside the dialog.
            if (event->type() == QEvent::MouseButtonPress)
                finish(false);
            return true;
        }
        default:
            return false;
        }
    }

private:
    void placeCard()
    {
        // Leaves 24 px on either side within the limits: a window 400 wide gives 352, one 800 wide
        // gives 440, and below 288 the card stays at 240.
        const int width = std::clamp(this->width() - 48, 240, 440);
        card->setFixedWidth(width);
        if (bodyBox) {
            // The whole body first; then as much of it as lets the card fit the window, so the
            // buttons stay in reach however long the text (a book's title can be very long).
            const QMargins m = column->contentsMargins();
            // Measured as if the scroll bar were showing; the narrower text may wrap into more
            // lines, so the height is not underrated.
            const int textWidth = width - m.left() - m.right() - bodyBox->verticalScrollBar()->sizeHint().width();
            const int whole = body->heightForWidth(textWidth);
            bodyBox->setFixedHeight(whole);
            // Needs the box at its whole height first. Say the text takes 600 and the card 740 in
            // a window 500 high: 476 are available, 264 are over, and the box shrinks to 336. It
            // keeps at least one line.
            const int over = naturalHeight(width) - std::max(0, this->height() - 24);
            const int oneLine = body->fontMetrics().lineSpacing();
            bodyBox->setFixedHeight(over > 0 ? std::max(oneLine, whole - over) : body->heightForWidth(width - m.left() - m.right()));
        }
        card->setFixedHeight(naturalHeight(width));
        // A card taller than the window starts at the top edge, not above it.
        card->move((this->width() - card->width()) / 2, std::max(0, (this->height() - card->height()) / 2));
    }

    // Wrapped labels make the height depend on the width, so the layout is asked for that width
    // where it supports this. The result is not less than the layout's minimum.
    int naturalHeight(int width) const
    {
        const int h = card->layout()->hasHeightForWidth() ? card->layout()->totalHeightForWidth(width)
                                                          : card->layout()->totalSizeHint().height();
        return std::max(h, card->layout()->totalMinimumSize().height());
    }
};

// Null when there is neither a context nor an active window; the overlay is then a window of its
// own, and open() gives it a fixed size.
QWidget* hostWindow(QWidget* context)
{
    if (context)
        return context->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return nullptr;
}
} // namespace

QCoro::Task<std::optional<QString>> askForText(QWidget* context, QString label, QString title, QString initial)
{
    auto* overlay = new PromptOverlay(hostWindow(context));
    overlay->addTitle(title);
    overlay->field = new PlumTextField(label, false, false, overlay->card);
    overlay->field->setText(initial);
    overlay->column->addWidget(overlay->field);
    overlay->focusTarget = overlay->field->lineEdit();
    // Enter in the one-line field answers like "Save".
    QObject::connect(overlay->field->lineEdit(), &QLineEdit::returnPressed, overlay, [overlay] { overlay->finish(true); });
    overlay->addButtons(QStringLiteral("Save"));
    overlay->open();

    // The overlay belongs to the window and can go with it during the wait, so the pointer is
    // checked before the field is read.
    QPointer<PromptOverlay> guard(overlay);
    const auto accepted = co_await qCoro(overlay, &PromptOverlay::finished);
    if (!guard)
        co_return std::nullopt;
    // Typed spaces alone come back as an empty string, which differs from no answer at all.
    std::optional<QString> answer;
    if (accepted)
        answer = guard->field->text().trimmed();
    // Deleted later, not at once, since this code may be running inside the overlay's own
    // finish().
    guard->deleteLater();
    co_return answer;
}

QCoro::Task<bool> confirmPlumAction(QWidget* context, QString message, QString title)
{
    auto* overlay = new PromptOverlay(hostWindow(context));
    overlay->addTitle(title);
    auto* body = new QLabel(message, overlay->card);
    body->setObjectName(QStringLiteral("plumPromptMessage"));
    body->setTextFormat(Qt::PlainText);
    body->setFont(plumBody(16));
    body->setWordWrap(true);
    PromptOverlay::setInk(body);
    overlay->addBody(body);
    overlay->addButtons(QStringLiteral("Delete"));
    overlay->focusTarget = overlay->cancel;  // Enter right away keeps the item
    overlay->open();

    QPointer<PromptOverlay> guard(overlay);
    const auto accepted = co_await qCoro(overlay, &PromptOverlay::finished);
    if (!guard)
        co_return false;
    guard->deleteLater();
    co_return accepted;
}

QWidget* openPlumPrompt()
{
    const auto& open = PromptOverlay::openOverlays();
    // Newest first. A closed overlay stays in the list until its deletion, hence the check of
    // `done`.
    for (qsizetype i = open.size() - 1; i >= 0; --i)
        if (!open[i]->done)
            return open[i];
    return nullptr;
}
} // namespace plumleaf

#include "plum_prompt.moc"
