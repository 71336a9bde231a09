#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

namespace plumleaf {
class RowColumn;

// Lets the user move the rows of a list to other places: drag a row with the mouse (a line shows
// where it will go), or press Alt+Up / Alt+Down while the row or one of its buttons has the
// focus; the focus then stays on the moved row. `move(from, to)` gets row positions as shown and
// does the move (the list redraws from the change).
class RowReorder : public QObject {
    Q_OBJECT
public:
    RowReorder(RowColumn* rows, std::function<void(int from, int to)> move, QObject* parent = nullptr);
    // Makes `row`, shown at `position`, movable. Call it for every row the list builds.
    void attach(QWidget* row, int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* rowOf(QObject* watched) const;
    int insertionAt(int globalY) const;  // the gap (0..rows) the pointer is over
    void showMarker(int gap);
    void endDrag();
    void moveByKeyboard(QWidget* row, int step, QWidget* focused);

    QPointer<RowColumn> m_rows;
    std::function<void(int, int)> m_move;
    QPointer<QWidget> m_pressed;
    QPoint m_pressAt;
    bool m_dragging = false;
    QPointer<QWidget> m_marker;
};
} // namespace plumleaf
