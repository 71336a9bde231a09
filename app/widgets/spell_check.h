#pragma once
#include "services/spell_checker.h"
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>

class QMenu;
class QTextEdit;

namespace plumleaf {

// Marks the misspelt words of a text field with a wavy underline as the writer types. A block
// (paragraph) is looked at when it changes; words the checker does not know yet are sent to its
// worker, and a block is marked again only when an answer changes its marks. The word the caret
// has just finished typing is left alone until the caret moves on.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SpellHighlighter(QTextEdit* edit);

    // The marked words of a block, positions within the block.
    QList<SpellWord> marks(const QTextBlock& block) const;
    // The misspelt word at a document position (caret before, inside or just after it).
    std::optional<SpellWord> misspeltAt(int position, QTextBlock* block = nullptr) const;
    static QColor markColour();

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<SpellWord> find(const QTextBlock& block, const QString& text, bool* waiting, int* skippedEnd) const;
    void refresh(const QTextBlock& block);
    void refreshAll(bool waitingOnly);
    void caretMoved();

    QPointer<QTextEdit> m_edit;
    QTextCharFormat m_format;
    int m_skippedBlock = -1;  // the block and end of the word left unmarked at the caret
    int m_skippedEnd = -1;
};

// The menu of a text field in the storybook look: for a misspelt word under the pointer (or at
// the caret, when opened from the keyboard) up to five suggestions, "Add to Dictionary" and
// "Ignore", then the usual editing entries. spelling may be null (no spell check). local is in
// the coordinates of the field's viewport.
QCoro::Task<void> openWritingMenu(QTextEdit* edit, SpellHighlighter* spelling, QPoint local, bool byKeyboard);
// The menu last opened by openWritingMenu while it is open (tests).
QMenu* openWritingMenuForTesting();
// Gives a menu the storybook look.
void stylePlumMenu(QMenu* menu);
} // namespace plumleaf
