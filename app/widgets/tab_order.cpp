/*
 * Flattens the widget tree below a root into a list of focus stops, built afresh for each query,
 * so nothing is cached between calls. The recursive walk also notes how many stops precede a
 * starting widget. neighbourStop turns that count into an index, and moveFocusInReadingOrder feeds
 * it the application's focus widget and passes the result to focusAndReveal.
 */
#include "widgets/tab_order.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace plumleaf {
namespace {
// Visibility is not tested here: the walk drops hidden subtrees itself. A widget with a focus
// proxy hands the focus on, so it is no stop of its own.
bool isStop(const QWidget* w)
{
    return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

QList<QWidget*> childrenInReadingOrder(const QWidget* parent)
{
    QList<QWidget*> kids;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            kids.append(w);
    // Tops are compared exactly, so a widget one pixel lower comes later even if it is further
    // left. Equal positions keep their child order.
    std::stable_sort(kids.begin(), kids.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ga = a->geometry(), gb = b->geometry();
        return ga.top() != gb.top() ? ga.top() < gb.top() : ga.left() < gb.left();
    });
    return kids;
}

struct Walk {
    const QWidget* from = nullptr;
    QList<QWidget*> stops;
    qsizetype fromAt = -1;  // number of stops before `from`
    bool fromIsStop = false;

    void visit(QWidget* w, bool isRoot)
    {
        const bool shown = isRoot || !w->isHidden();
        // Recorded before `w` is appended, so the count excludes `from` itself. A hidden subtree
        // is not entered, so its topmost hidden widget stands in for a `from` inside it.
        if (from && (w == from || (!shown && w->isAncestorOf(from)))) {
            fromAt = stops.size();
            fromIsStop = shown && w == from && isStop(w);
        }
        if (!shown)
            return;
        if (!isRoot && isStop(w))
            stops.append(w);
        for (QWidget* child : childrenInReadingOrder(w))
            visit(child, false);
    }
};
} // namespace

QList<QWidget*> tabStops(QWidget* root)
{
    Walk walk;
    if (root)
        walk.visit(root, true);
    return walk.stops;
}

QWidget* neighbourStop(QWidget* root, QWidget* from, bool next)
{
    if (!root)
        return nullptr;
    Walk walk;
    walk.from = from;
    walk.visit(root, true);
    const qsizetype n = walk.stops.size();
    if (n == 0)
        return nullptr;
    if (walk.fromAt < 0)
        return next ? walk.stops.first() : walk.stops.last();
    // When `from` is no stop, fromAt already indexes the stop after it. With 3 stops, next from
    // the last gives 3, which wraps to 0; back from the first gives -1, which wraps to 2.
    const qsizetype at = next ? walk.fromAt + (walk.fromIsStop ? 1 : 0) : walk.fromAt - 1;
    return walk.stops[((at % n) + n) % n];
}

void focusAndReveal(QWidget* target, int reason)
{
    if (!target)
        return;
    target->setFocus(Qt::FocusReason(reason));
    // Goes from the innermost scroll area outwards, so nested lists each bring the target into
    // view.
    for (QWidget* w = target->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(target, 0, 24);
}

bool moveFocusInReadingOrder(QWidget* root, bool next)
{
    QWidget* target = neighbourStop(root, QApplication::focusWidget(), next);
    if (!target)
        return false;
    focusAndReveal(target, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
} // namespace plumleaf
