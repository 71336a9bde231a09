#pragma once
#include <QList>

class QWidget;

namespace plumleaf {
// Keyboard focus in reading order. The toolkit's own Tab chain follows the order in which views
// were made, which on screens that rebuild their rows is neither the order they are shown in nor
// stable; these walk the views as they stand now instead: depth first, the children of each view
// top to bottom and, on one line, left to right.

// The views under `root` that Tab reaches now (shown, enabled, taking the focus by Tab), in order.
QList<QWidget*> tabStops(QWidget* root);
// The stop after (next) or before `from` in `root`, wrapping at the ends. `from` may be a view
// that is no stop itself, even a hidden one: the stop is the one that follows or precedes its
// place. Null when `root` has no stop.
QWidget* neighbourStop(QWidget* root, QWidget* from, bool next);
// Tab (next) or Shift+Tab inside `root`, from the view that has the focus now; scrolls the stop
// into view. True when a stop took the focus.
bool moveFocusInReadingOrder(QWidget* root, bool next);
// Gives `target` the focus and scrolls every list that holds it until it is in view.
void focusAndReveal(QWidget* target, int reason);
} // namespace plumleaf
