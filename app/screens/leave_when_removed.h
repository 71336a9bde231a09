#pragma once
#include <functional>

class QWidget;

namespace plumleaf {
// Closes `screen` once a library change leaves `present()` false: an undo took the record it
// shows out of the library (the record comes back with a redo; edits to it meanwhile would be
// stored nowhere).
void leaveWhenRemoved(QWidget* screen, std::function<bool()> present);
} // namespace plumleaf
