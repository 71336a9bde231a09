/*
 * Lets the rows of a list be reordered by dragging them or with Alt+Up and Alt+Down. An event
 * filter on each row and its children recognises the gesture, turns it into a from and a to
 * position, and hands both to the move callback; the rows are not rearranged here. Each row
 * carries its position as a property, so rows have to be attached again with fresh positions
 * whenever the list is rebuilt. A drag lives in m_pressed, m_pressAt and m_dragging from the press
 * until the release.
 */
#include "screens/row_reorder.h"
#include "screens/book_screen_parts.h"
#include "theme/plum_theme.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace plumleaf {
namespace {
const char* const kPosition = "plumRowPosition";

// Returns -1 for a widget without the property, which is how a row is told from the controls
// inside it.
int positionOf(const QWidget* row)
{
    const QVariant v = row->property(kPosition);
    return v.isValid() ? v.toInt() : -1;
}

QList<QWidget*> focusableIn(QWidget* row)
{
    QList<QWidget*> out;
    if (row->focusPolicy() != Qt::NoFocus)
        out.append(row);
    for (QWidget* child : row->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus)
            out.append(child);
    return out;
}
} // namespace

RowReorder::RowReorder(RowColumn* rows, std::function<void(int, int)> move, QObject* parent)
    : QObject(parent), m_rows(rows), m_move(std::move(move))
{
}

// The children need the filter too, since a key press goes to the control that has the focus.
// Children added after this call are not covered.
void RowReorder::attach(QWidget* row, int position)
{
    row->setProperty(kPosition, position);
    row->installEventFilter(this);
    for (QWidget* child : row->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Climbs from a control to the row that holds it. The row must be a direct child of m_rows, so a
// positioned widget belonging to another list is passed over.
QWidget* RowReorder::rowOf(QObject* watched) const
{
    for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget())
        if (positionOf(w) >= 0 && m_rows && w->parentWidget() == m_rows.data())
            return w;
    return nullptr;
}

bool RowReorder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            if (QWidget* row = rowOf(watched)) {
                moveByKeyboard(row, key->key() == Qt::Key_Up ? -1 : 1, qobject_cast<QWidget*>(watched));
                // The key is consumed even when the row is already at the end of the list and
                // cannot move.
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the row's own surface starts a drag; its buttons keep their presses.
        if (mouse->button() == Qt::LeftButton && positionOf(static_cast<QWidget*>(watched)) >= 0) {
            m_pressed = static_cast<QWidget*>(watched);
            m_pressAt = mouse->globalPosition().toPoint();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched != m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPoint at = mouse->globalPosition().toPoint();
        if (!m_dragging && (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            // The row forgets its press (no tap when the button comes up).
            QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-1, -1), mouse->globalPosition(), Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier);
            // The filter is off while the made-up release is sent. With m_dragging already true,
            // the release case below would otherwise take it for the drop and end the drag at
            // once.
            m_pressed->removeEventFilter(this);
            QCoreApplication::sendEvent(m_pressed, &cancel);
            m_pressed->installEventFilter(this);
            m_pressed->setCursor(Qt::ClosedHandCursor);
        }
        if (m_dragging) {
            showMarker(insertionAt(at.y()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (watched != m_pressed)
            break;
        if (!m_dragging) {
            // The button came up before the drag distance was reached, so the release goes on to
            // the row as an ordinary click.
            m_pressed = nullptr;
            break;
        }
        // Both values are read before endDrag, which clears m_pressed.
        const int from = positionOf(m_pressed);
        const int gap = insertionAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y());
        endDrag();
        // Gaps are counted with the dragged row still in place, so those below it shift up by one.
        // Dragging row 1 to gap 4 gives position 3, while gaps 1 and 2 both give 1 and move
        // nothing.
        const int to = gap > from ? gap - 1 : gap;
        if (from >= 0 && to != from)
            m_move(from, to);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Counts the visible rows whose middle lies above the pointer. With three rows 40 high starting at
// 0, the middles are 20, 60 and 100, so y = 70 gives gap 2 and y = 150 gives 3, after the last
// row.
int RowReorder::insertionAt(int globalY) const
{
    if (!m_rows)
        return 0;
    const QList<QWidget*> rows = m_rows->builtRows();
    int gap = 0;
    for (QWidget* row : rows) {
        if (!row || !row->isVisible() || positionOf(row) < 0)
            continue;
        const int middle = row->mapToGlobal(QPoint(0, row->height() / 2)).y();
        if (globalY < middle)
            return gap;
        ++gap;
    }
    return gap;
}

void RowReorder::showMarker(int gap)
{
    if (!m_rows)
        return;
    if (!m_marker) {
        m_marker = new QWidget(m_rows);
        m_marker->setObjectName(QStringLiteral("rowDropMarker"));
        m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_marker->setAutoFillBackground(true);
        QPalette pal = m_marker->palette();
        pal.setColor(QPalette::Window, PlumColors::ink);
        m_marker->setPalette(pal);
    }
    QList<QWidget*> rows;
    for (QWidget* row : m_rows->builtRows())
        if (row && row->isVisible() && positionOf(row) >= 0)
            rows.append(row);
    int y = 0;
    // The marker straddles the top edge of the row after the gap, or sits just under the last row.
    // A row top of 80 gives y = 78; a first row at 0 gives -2, which is raised to 0 below.
    if (!rows.isEmpty())
        y = gap < rows.size() ? rows[gap]->geometry().top() - 2 : rows.last()->geometry().bottom() + 1;
    m_marker->setGeometry(0, std::max(0, y), m_rows->width(), 3);
    m_marker->show();
    m_marker->raise();
}

void RowReorder::endDrag()
{
    if (m_pressed)
        m_pressed->unsetCursor();
    m_pressed = nullptr;
    m_dragging = false;
    delete m_marker.data();
}

void RowReorder::moveByKeyboard(QWidget* row, int step, QWidget* focused)
{
    const int from = positionOf(row);
    const int to = from + step;
    if (!m_rows || from < 0 || to < 0 || to >= m_rows->rowCount())
        return;
    // The control's index is taken before the move, because the rebuilt row has new widgets. If
    // the focus was on the third control, index 2 finds its counterpart; an index that does not
    // fit falls back to the first control.
    const int focusIndex = int(focusableIn(row).indexOf(focused));
    m_move(from, to);
    // The list has been rebuilt: the focus goes to the same control of the moved row.
    const QList<QWidget*> rows = m_rows->builtRows();
    if (to < rows.size() && rows[to]) {
        const QList<QWidget*> controls = focusableIn(rows[to]);
        if (focusIndex >= 0 && focusIndex < controls.size())
            controls[focusIndex]->setFocus(Qt::OtherFocusReason);
        else if (!controls.isEmpty())
            controls.first()->setFocus(Qt::OtherFocusReason);
    }
}
} // namespace plumleaf
