#include "widgets/undo_controls.h"
#include "document/library_document.h"
#include "widgets/message_line.h"
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace plumleaf {

void installUndoShortcuts(QWidget* window)
{
    QUndoStack* stack = LibraryDocument::instance().undoStack();
    auto add = [window](const QKeySequence& keys, auto slot) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, slot);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Z), [stack] { stack->undo(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [stack] { stack->redo(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Y), [stack] { stack->redo(); });
}

void offerUndo(QWidget* context, const QString& text)
{
    showPlumMessage(context, text, QStringLiteral("Undo"), LibraryDocument::instance().undoOfLatestEdit());
}
} // namespace plumleaf
