#include "widgets/undo_controls.h"
#include "document/library_document.h"
#include "widgets/message_line.h"
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace plumleaf {

void installUndoShortcuts(QWidget* window)
{
    LibraryDocument* doc = &LibraryDocument::instance();
    QUndoStack* stack = doc->undoStack();
    auto add = [window](const QKeySequence& keys, auto slot) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, slot);
    };
    // Writing not yet handed in becomes an edit first: the latest thing done is what goes back,
    // and no typed text is left in a screen whose page an undo takes away.
    auto undo = [doc, stack] {
        doc->commitOpenEdits();
        stack->undo();
    };
    auto redo = [doc, stack] {
        doc->commitOpenEdits();
        stack->redo();
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Z), undo);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), redo);
    add(QKeySequence(Qt::CTRL | Qt::Key_Y), redo);
}

void offerUndo(QWidget* context, const QString& text)
{
    showPlumMessage(context, text, QStringLiteral("Undo"), LibraryDocument::instance().undoOfLatestEdit());
}
} // namespace plumleaf
