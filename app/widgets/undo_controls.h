#pragma once
#include <QString>

class QWidget;

namespace plumleaf {
// Ctrl+Z undoes the latest library edit and Ctrl+Shift+Z / Ctrl+Y redoes it, anywhere in
// `window`. A focused text field keeps these keys for its own typing.
void installUndoShortcuts(QWidget* window);
// Shows `text` on the message line with an "Undo" button that takes back the latest edit (the
// deletion just made), as long as nothing was edited after it.
void offerUndo(QWidget* context, const QString& text);
} // namespace plumleaf
