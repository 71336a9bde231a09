/*
 * Keeps screens as child widgets in a stack and moves between them with a fade, a sideways slide
 * or no transition. The PlumRoute calls find a stack from a context widget and hand over to push,
 * replace or pop, which change m_entries at once and leave the visible change to an entry in
 * m_running. That entry's finish callback does the delayed hiding or deleting, either when its
 * driver reports the end or earlier through finishTransitions(). Pushing, replacing, popping and
 * resizing settle running transitions first. A coroutine that pushed a screen waits for closed()
 * on that screen's notice.
 */
#include "navigation/plum_route.h"

#include "navigation/fade_cover.h"
#include "widgets/plum_button.h"
#include "widgets/tab_order.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QShortcut>
#include <QVariantAnimation>
#include <QWindow>

namespace plumleaf {
namespace {
constexpr int kFadeInMs = 650;
constexpr int kFadeOutMs = 400;
constexpr int kPageInMs = 300;
constexpr int kPageOutMs = 250;

// Gives an empty string when the widget has no accessible interface; pop() then makes no search by
// name.
QString spokenName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The stack made last that is still alive: used when a caller's widget is not inside one.
QPointer<PlumScreenStack>& fallbackStack()
{
    // Turns null by itself when that stack is destroyed; stackFor() then has no stack to offer.
    static QPointer<PlumScreenStack> stack;
    return stack;
}

// The screen as it paints, laid out at its size first (the expensive first paint happens here,
// before any fade clock runs).
QPixmap paintedOnce(QWidget* screen)
{
    // Layout requests wait in the event queue, so a grab without this could picture a screen that
    // is not yet arranged. The null receiver sends those of every widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return screen->grab();
}

// With PLUMLEAF_FRAME_LOG set to a file, every painted fade frame is written to it as a line
// "in|out <screen class> <opacity>", and the end of a fade as "in|out <screen class> end": how
// end-to-end runs see which frames of a fade reached the window.
void logFramesIfAsked(PlumScreenStack* stack)
{
    const QString path = qEnvironmentVariable("PLUMLEAF_FRAME_LOG");
    if (path.isEmpty())
        return;
    // The stack owns the file and the file is the context of both connections, so logging stops
    // when either is destroyed.
    auto* file = new QFile(path, stack);
    if (!file->open(QIODevice::Append | QIODevice::Text))
        return;
    auto write = [file](QWidget* screen, bool in, const QString& what) {
        // Keeps what follows the last colon: "plumleaf::EditorPage" is logged as "EditorPage". A
        // screen deleted during its fade arrives as null and is logged as "-".
        const QString name = screen ? QString::fromLatin1(screen->metaObject()->className()).section(u':', -1)
                                    : QStringLiteral("-");
        file->write(QStringLiteral("%1 %2 %3\n").arg(in ? u"in" : u"out", name, what).toUtf8());
        file->flush();
    };
    QObject::connect(stack, &PlumScreenStack::fadeFramePainted, file, [write](QWidget* s, bool in, double opacity) {
        write(s, in, QString::number(opacity, 'f', 4));
    });
    QObject::connect(stack, &PlumScreenStack::fadeFinished, file,
                     [write](QWidget* s, bool in) { write(s, in, QStringLiteral("end")); });
}
} // namespace

PlumScreenStack::PlumScreenStack(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc reaches the stack only while it or a widget inside it has the focus. That is one reason
    // why push() and pop() put the focus back inside the stack.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, &PlumScreenStack::goBack);
    fallbackStack() = this;
    logFramesIfAsked(this);
}

PlumScreenStack::~PlumScreenStack()
{
    // The finish callbacks are dropped here, not run: they would hide, delete or announce screens
    // of a stack that is going away.
    for (const Running& r : std::as_const(m_running))
        if (r.driver)
            r.driver->disconnect(this);
    m_running.clear();
    // Screens go before the stack's own members do; none of their signals may reach us now.
    for (QObject* child : children())
        child->disconnect(this);
    // The member list is emptied before the first delete, so code reached from a screen's
    // destructor finds an empty stack and not one with half of its screens gone.
    const auto entries = m_entries;
    m_entries.clear();
    for (const Entry& e : entries)
        delete e.screen.data();
}

PlumScreenStack* PlumScreenStack::of(QWidget* widget)
{
    // The walk starts at the widget itself, so a stack finds itself, and with nested stacks the
    // innermost one wins.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<PlumScreenStack*>(w))
            return stack;
    return nullptr;
}

QWidget* PlumScreenStack::screenOf(QWidget* widget) const
{
    // Returns whichever direct child is on the path, even a screen that has left m_entries and is
    // still fading out. A second pop() of such a screen finds no entry and does nothing.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->parentWidget() == this)
            return w;
    return nullptr;
}

QWidget* PlumScreenStack::top() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.last().screen.data();
}

QList<QWidget*> PlumScreenStack::screens() const
{
    QList<QWidget*> out;
    for (const Entry& e : m_entries)
        if (e.screen)
            out.append(e.screen);
    return out;
}

bool PlumScreenStack::isAnimating() const { return !m_running.isEmpty(); }

void PlumScreenStack::setRoot(QWidget* screen)
{
    // The screen becomes the bottom one only if the stack is still empty, since this is a plain
    // push and removes nothing.
    push(screen, Transition::None);
}

PlumClosedNotice* PlumScreenStack::push(QWidget* screen, Transition transition)
{
    if (!screen)
        return nullptr;
    finishTransitions();
    screen->setParent(this);
    screen->setGeometry(rect());
    auto* notice = new PlumClosedNotice(this);
    QWidget* focused = QApplication::focusWidget();
    // Only a focus inside the stack counts. The name is stored along with the pointer because the
    // opener may have been deleted by the time pop() wants it.
    QWidget* opener = focused && isAncestorOf(focused) ? focused : nullptr;
    m_entries.append({screen, transition, notice, opener, opener ? spokenName(opener) : QString()});
    // A screen deleted by someone else leaves the stack too, and its opener is told.
    connect(screen, &QObject::destroyed, this, [this] {
        // A QPointer is already null when destroyed() is emitted, so the entry is found by its
        // null screen. Going backwards keeps takeAt() from shifting entries not yet visited.
        // Screens that pop() or replace() removed have no entry left, so their closed() is not
        // emitted twice.
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            if (m_entries[i].screen)
                continue;
            const Entry gone = m_entries.takeAt(i);
            if (gone.notice) {
                emit gone.notice->closed();
                gone.notice->deleteLater();
            }
        }
        hideCovered();
    });

    QPointer<QWidget> guard(screen);
    switch (transition) {
    case Transition::None:
        screen->show();
        screen->raise();
        hideCovered();
        break;
    case Transition::Fade:
        fade(screen, true, [this] { hideCovered(); });
        break;
    case Transition::Standard: {
        // Placed just beyond the right edge before it is shown, so it does not flash at its final
        // place. The covered screen stays visible until the slide ends.
        screen->move(width(), 0);
        screen->show();
        screen->raise();
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kPageInMs);
        anim->setStartValue(double(width()));
        anim->setEndValue(0.0);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim, &QVariantAnimation::valueChanged, this, [guard](const QVariant& v) {
            if (guard)
                guard->move(qRound(v.toDouble()), 0);
        });
        run(anim, [this, guard] {
            // Needed when finishTransitions() cuts the slide short: it disconnects valueChanged
            // first, so the jump to the end no longer moves the screen and this line does.
            if (guard)
                guard->move(0, 0);
            hideCovered();
        });
        break;
    }
    }
    setFocus(Qt::OtherFocusReason);
    return notice;
}

void PlumScreenStack::replace(QWidget* old, QWidget* screen)
{
    // Must come before the search, because finish callbacks may delete screens and change
    // m_entries, which would make the index stale.
    finishTransitions();
    const qsizetype index = [&] {
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].screen == old)
                return i;
        return qsizetype(-1);
    }();
    // Also the way taken when screenOf() found no screen for the context: the new screen is then
    // simply pushed and nothing leaves.
    if (index < 0) {
        push(screen, Transition::Fade);
        return;
    }
    // The old screen leaves the list at once (the new one is the top), and the widget once the
    // new screen has faded in over it.
    const Entry leaving = m_entries.takeAt(index);
    push(screen, Transition::Fade);
    auto finishReplace = [leaving] {
        if (leaving.notice) {
            emit leaving.notice->closed();
            leaving.notice->deleteLater();
        }
        if (leaving.screen)
            leaving.screen->deleteLater();
    };
    // With nothing visible to fade, fade() has already done its work and left no running entry to
    // attach to.
    if (m_running.isEmpty()) {
        finishReplace();
        return;
    }
    // push() settled all earlier transitions, so the last entry is the fade it just started.
    // Wrapping its finish callback makes the old screen leave both after a full fade and when
    // finishTransitions() cuts it short.
    Running& last = m_running.last();
    auto before = last.finish;
    last.finish = [before, finishReplace] {
        before();
        finishReplace();
    };
}

void PlumScreenStack::pop(QWidget* screen)
{
    finishTransitions();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].screen == screen)
            index = i;
    if (index <= 0)
        return;  // not here, or the bottom screen
    // Has to be read before takeAt() shortens the list.
    const bool wasTop = index == m_entries.size() - 1;
    const Entry leaving = m_entries.takeAt(index);
    if (leaving.notice) {
        // Emitted before the transition starts, so directly connected slots can redraw the screen
        // beneath before fade() takes its picture. The notice is deleted later because those slots
        // may still be using it.
        emit leaving.notice->closed();
        leaving.notice->deleteLater();
    }
    // A screen that is covered goes without a transition, as nothing of it is seen, and the focus
    // stays where it is.
    if (!wasTop || !leaving.screen) {
        if (leaving.screen)
            leaving.screen->deleteLater();
        return;
    }
    QPointer<QWidget> guard = leaving.screen;
    // Screens pushed with Transition::None fade out too; only Standard ones slide.
    if (leaving.transition != Transition::Standard) {
        fade(guard, false, [guard] {
            if (guard)
                guard->deleteLater();
        });
    } else {
        // hideCovered() had hidden this screen, so it must be shown again before the upper one
        // slides off it. In a stack 1200 wide, a settled screen moves from x = 0 to 1200.
        if (QWidget* below = top()) {
            below->setGeometry(rect());
            below->show();
        }
        leaving.screen->raise();
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kPageOutMs);
        anim->setStartValue(double(guard->x()));
        anim->setEndValue(double(width()));
        anim->setEasingCurve(QEasingCurve::InCubic);
        connect(anim, &QVariantAnimation::valueChanged, this, [guard](const QVariant& v) {
            if (guard)
                guard->move(qRound(v.toDouble()), 0);
        });
        run(anim, [guard] {
            if (guard)
                guard->deleteLater();
        });
    }
    // Runs after the transition has started because both ways show the screen beneath first;
    // before that, its controls would fail isVisible() and the focus could not return to them.
    const auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    QWidget* back = usable(leaving.opener) ? leaving.opener.data() : nullptr;
    if (!back && !leaving.openerName.isEmpty()) {
        // The screen beneath drew its rows anew meanwhile (an edit on the screen that leaves):
        // the control of the same name stands for the one that opened it.
        if (QWidget* below = top())
            for (QWidget* stop : tabStops(below))
                if (usable(stop) && spokenName(stop) == leaving.openerName) {
                    back = stop;
                    break;
                }
    }
    if (back)
        focusAndReveal(back, Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void PlumScreenStack::fade(QWidget* screen, bool in, std::function<void()> finish)
{
    // No break on purpose: the last match is the highest other screen. When fading out, pop() has
    // already removed the leaving entry, so this is the new top.
    QWidget* below = nullptr;
    for (const Entry& e : std::as_const(m_entries))
        if (e.screen && e.screen != screen)
            below = e.screen;
    const QWindow* shownIn = window()->windowHandle();
    // The cover's clock starts with its first painted frame, so a window that paints nothing would
    // hold the fade forever. This way leaves m_running empty and emits no fadeFinished.
    if (!isVisible() || !shownIn || !shownIn->isExposed()) {
        // Nothing on screen to fade: the change happens at once.
        if (in) {
            screen->show();
            screen->raise();
        } else {
            screen->hide();
            if (below) {
                below->setGeometry(rect());
                below->show();
            }
        }
        finish();
        return;
    }
    QPixmap under, moving;
    if (in) {
        // Must be taken before the new screen is shown, or the new screen would already be in the
        // picture it fades over.
        under = grab();  // what the window shows now
        screen->show();
        screen->raise();
        moving = paintedOnce(screen);
    } else {
        // Taken while the leaving screen is still visible; it is then hidden so that the picture
        // beneath does not contain it.
        moving = screen->grab();
        screen->hide();
        if (below) {
            below->setGeometry(rect());
            below->show();
        }
        under = below ? paintedOnce(below) : grab();
    }
    auto* cover = new FadeCover(this, under, moving, in ? FadeCover::Direction::In : FadeCover::Direction::Out,
                                in ? kFadeInMs : kFadeOutMs);
    QPointer<QWidget> guard(screen);
    connect(cover, &FadeCover::framePainted, this, [this, guard, in](double opacity) {
        emit fadeFramePainted(guard, in, opacity);
    });
    QPointer<FadeCover> coverGuard(cover);
    m_running.append({cover,
                      [coverGuard] {
                          if (coverGuard)
                              coverGuard->finish();
                      },
                      [this, coverGuard, guard, in, finish = std::move(finish)] {
                          // The cover goes first, so the live screens are uncovered when finish()
                          // runs. It is deleted later because this may be running inside the
                          // cover's own finished() signal.
                          if (coverGuard) {
                              coverGuard->hide();
                              coverGuard->deleteLater();
                          }
                          finish();
                          emit fadeFinished(guard, in);
                      }});
    connect(cover, &FadeCover::finished, this, [this, cover] {
        for (qsizetype i = 0; i < m_running.size(); ++i) {
            if (m_running[i].driver == cover) {
                // The entry is taken out before its callback runs: hideCovered() hides covered
                // screens only when isAnimating() is false, so with the entry still listed they
                // would stay visible.
                const auto done = m_running.takeAt(i).finish;
                done();
                break;
            }
        }
    });
}

void PlumScreenStack::goBack()
{
    if (m_entries.size() < 2)
        return;
    QWidget* screen = top();
    if (!screen)
        return;
    // The screen's own "Back" decides what closing means (the page editor saves first).
    for (PlumButton* button : screen->findChildren<PlumButton*>()) {
        // isVisibleTo() asks only whether the button is hidden within its screen, so the answer
        // does not depend on the window being shown.
        if (button->label() == QLatin1String("Back") && button->isVisibleTo(screen)) {
            button->click();
            return;
        }
    }
    pop(screen);
}

void PlumScreenStack::run(QVariantAnimation* animation, std::function<void()> finish)
{
    m_running.append({animation,
                      [animation] {
                          animation->setCurrentTime(animation->duration());
                          animation->stop();
                      },
                      std::move(finish)});
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        for (qsizetype i = 0; i < m_running.size(); ++i) {
            if (m_running[i].driver == animation) {
                const auto finish = m_running.takeAt(i).finish;
                finish();
                break;
            }
        }
    });
    // Started last, when the entry and the finished handler are in place. The animation deletes
    // itself once stopped, which turns the entry's driver null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlumScreenStack::finishTransitions()
{
    // Takes one entry at a time because a finish callback may itself change the list.
    while (!m_running.isEmpty()) {
        const Running r = m_running.takeFirst();
        if (r.driver) {
            // Cuts the driver's signals to the stack before the jump, so the end is handled only
            // by the finish call below. That call is made even if the driver is already gone.
            r.driver->disconnect(this);
            r.jumpToEnd();
        }
        r.finish();
    }
}

void PlumScreenStack::hideCovered()
{
    // Covered screens keep their state; hidden, they cost nothing to draw.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        QWidget* s = m_entries[i].screen;
        if (!s)
            continue;
        // With three settled screens, the first two are hidden and the third shown. During a
        // transition only the top is touched, since a slide still needs the screen beneath it.
        if (i == m_entries.size() - 1)
            s->show();
        else if (!isAnimating())
            s->hide();
    }
}

bool PlumScreenStack::focusNextPrevChild(bool next)
{
    // Qt hands Tab up through the parents to this override, which keeps the focus from leaving for
    // a covered screen.
    QWidget* screen = top();
    if (!screen)
        return QWidget::focusNextPrevChild(next);
    return moveFocusInReadingOrder(screen, next);
}

void PlumScreenStack::resizeEvent(QResizeEvent*)
{
    // A transition's pictures were taken at the old size: the change is finished at once.
    finishTransitions();
    // Hidden screens are resized too, so they fit when uncovered. Shortcuts and notices are
    // children as well, hence the cast, and separate windows keep their own geometry.
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        w->setGeometry(w->x(), 0, width(), height());  // a screen sliding in keeps its x
    }
}

// ---------------------------------------------------------------------------------------------
namespace {
PlumScreenStack* stackFor(QWidget* context)
{
    if (PlumScreenStack* stack = PlumScreenStack::of(context))
        return stack;
    return fallbackStack();
}

QCoro::Task<void> pushAndWait(QWidget* context, QWidget* screen, PlumScreenStack::Transition transition)
{
    PlumScreenStack* stack = stackFor(context);
    if (!stack) {
        // The screen is taken over even when there is no stack, so callers must not use it
        // afterwards. The task then completes at once.
        delete screen;
        co_return;
    }
    QPointer<PlumClosedNotice> notice = stack->push(screen, transition);
    if (!notice)
        co_return;
    // Resumes when the screen is popped, replaced or deleted by someone else, as each of these
    // emits closed().
    co_await qCoro(notice.data(), &PlumClosedNotice::closed);
}
} // namespace

QCoro::Task<void> PlumRoute::fade(QWidget* context, QWidget* screen)
{
    return pushAndWait(context, screen, PlumScreenStack::Transition::Fade);
}

QCoro::Task<void> PlumRoute::standard(QWidget* context, QWidget* screen)
{
    return pushAndWait(context, screen, PlumScreenStack::Transition::Standard);
}

void PlumRoute::replace(QWidget* context, QWidget* screen)
{
    PlumScreenStack* stack = stackFor(context);
    if (!stack) {
        delete screen;
        return;
    }
    // If the context lies outside the fallback stack, screenOf() gives null and the screen is
    // pushed on top.
    stack->replace(stack->screenOf(context), screen);
}

void PlumRoute::pop(QWidget* context)
{
    // Does not use the fallback stack, so a context outside any stack cannot close an unrelated
    // screen.
    if (PlumScreenStack* stack = PlumScreenStack::of(context))
        stack->pop(stack->screenOf(context));
}

QWidget* PlumRoute::top(QWidget* context)
{
    PlumScreenStack* stack = stackFor(context);
    return stack ? stack->top() : nullptr;
}
} // namespace plumleaf
