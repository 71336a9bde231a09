/*
 * Underlines misspelt words in a text editor and builds the context menu that corrects them.
 * Highlighting asks the spell service for answers it already has; a word without one is requested
 * and its block marked as waiting, and the service's checked() signal later brings such blocks
 * back through refresh(). A word that ends at the caret is left alone until the caret moves away.
 * The menu looks up the word under the caret or pointer, waits for suggestions, and gives up if
 * the document has changed meanwhile.
 */
#include "widgets/spell_check.h"
#include "theme/plum_theme.h"
#include "widgets/message_line.h"
#include <QMenu>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace plumleaf {
namespace {
// What a block was last marked with, and whether it still waits for answers.
struct BlockMarks : QTextBlockUserData {
    QList<SpellWord> marks;
    bool waiting = false;
};

// Null for a block not highlighted yet. The cast holds as long as nothing else stores its own kind
// of user data on these blocks.
BlockMarks* marksOf(const QTextBlock& block)
{
    return static_cast<BlockMarks*>(block.userData());
}

// Reads null again once the menu has deleted itself on closing.
QPointer<QMenu> g_openMenu;

// A coroutine of its own (not a lambda): the menu and its actions are gone before it resumes.
QCoro::Task<void> addWord(QPointer<QTextEdit> edit, QString word)
{
    // The word and the guarded pointer are copies held by the coroutine, and the editor may be
    // gone when the answer comes, so it is checked before the message.
    const bool stored = co_await SpellService::instance().addToDictionary(word);
    if (!stored && edit)
        showPlumMessage(edit, QStringLiteral("\"%1\" could not be kept in your dictionary; it counts as spelt right "
                                             "until Plumleaf closes.").arg(word));
}
} // namespace

QColor SpellHighlighter::markColour()
{
    return QColor(0xB0, 0x2A, 0x1E);  // a brick red that reads on the parchment
}

SpellHighlighter::SpellHighlighter(QTextEdit* edit) : QSyntaxHighlighter(edit->document()), m_edit(edit)
{
    m_format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    m_format.setUnderlineColor(markColour());
    SpellService& service = SpellService::instance();
    // New answers concern the waiting blocks alone, while a reset can overturn any earlier answer,
    // so it looks at the whole document.
    connect(&service, &SpellService::checked, this, [this] { refreshAll(true); });
    connect(&service, &SpellService::reset, this, [this] { refreshAll(false); });
    connect(edit, &QTextEdit::cursorPositionChanged, this, &SpellHighlighter::caretMoved);
}

// Gives the words of a block to be marked, without formatting anything, so highlightBlock() and
// refresh() share one rule. It reports through `waiting` whether answers are still due, and
// through `skippedEnd` where the word at the caret ends, or -1.
QList<SpellWord> SpellHighlighter::find(const QTextBlock& block, const QString& text, bool* waiting, int* skippedEnd) const
{
    SpellService& service = SpellService::instance();
    QList<SpellWord> out;
    *waiting = false;
    *skippedEnd = -1;
    // An empty result makes refresh() take away the marks a block still has.
    if (!service.active())
        return out;
    int caret = -1;
    if (m_edit) {
        // The block's length counts its paragraph separator, so a caret after the last letter is
        // still inside: for "plum" at 100 the length is 5, and position 104 gives caret 4.
        const int position = m_edit->textCursor().position();
        if (position >= block.position() && position < block.position() + block.length())
            caret = position - block.position();
    }
    for (SpellWord& w : spellWords(text)) {
        // In "teh cat" a caret at 3 leaves "teh" out, as it may still be being typed; a caret at 1
        // does not.
        if (w.start + w.length == caret) {
            *skippedEnd = caret;
            continue;
        }
        // Three outcomes: no answer yet, so the word is requested and stays unmarked for now;
        // misspelt, so it is listed; correct, so nothing happens.
        const std::optional<bool> correct = service.known(w.word);
        if (!correct) {
            service.request(w.word);
            *waiting = true;
        } else if (!*correct) {
            out.append(std::move(w));
        }
    }
    return out;
}

void SpellHighlighter::highlightBlock(const QString& text)
{
    const QTextBlock block = currentBlock();
    bool waiting = false;
    int skippedEnd = -1;
    QList<SpellWord> found = find(block, text, &waiting, &skippedEnd);
    for (const SpellWord& w : found)
        setFormat(w.start, w.length, m_format);
    if (skippedEnd >= 0) {
        // Remembered so that caretMoved() can come back to this word.
        m_skippedBlock = block.blockNumber();
        m_skippedEnd = skippedEnd;
    } else if (block.blockNumber() == m_skippedBlock) {
        m_skippedBlock = m_skippedEnd = -1;  // the word was finished in this very change
    }
    auto* data = marksOf(block);
    if (!data) {
        data = new BlockMarks;
        // The block takes ownership of the data and deletes it.
        setCurrentBlockUserData(data);
    }
    data->marks = std::move(found);
    data->waiting = waiting;
}

void SpellHighlighter::refresh(const QTextBlock& block)
{
    bool waiting = false;
    int skippedEnd = -1;
    const QList<SpellWord> found = find(block, block.text(), &waiting, &skippedEnd);
    BlockMarks* data = marksOf(block);
    const QList<SpellWord> before = data ? data->marks : QList<SpellWord>();
    if (found != before) {
        rehighlightBlock(block);  // lays the block out again: only when its marks change
    } else if (data) {
        // A word that proved correct changes no marks, yet the block has to stop waiting for it.
        data->waiting = waiting;
    }
}

// With `waitingOnly`, blocks that have never been highlighted are passed over as well, for they
// have no data.
void SpellHighlighter::refreshAll(bool waitingOnly)
{
    if (!document())
        return;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const BlockMarks* data = marksOf(b);
        if (!waitingOnly || (data && data->waiting))
            refresh(b);
    }
}

void SpellHighlighter::caretMoved()
{
    if (!m_edit || !document())
        return;
    const QTextCursor caret = m_edit->textCursor();
    // The caret left the word it had just typed: that word is looked at now.
    if (m_skippedBlock >= 0 && (caret.blockNumber() != m_skippedBlock || caret.positionInBlock() != m_skippedEnd)) {
        const QTextBlock block = document()->findBlockByNumber(m_skippedBlock);
        // Cleared before refresh(), which can run highlightBlock() and set both anew; clearing
        // afterwards would lose that.
        m_skippedBlock = m_skippedEnd = -1;
        if (block.isValid())
            refresh(block);
    }
}

QList<SpellWord> SpellHighlighter::marks(const QTextBlock& block) const
{
    const BlockMarks* data = marksOf(block);
    return data ? data->marks : QList<SpellWord>();
}

// Finds the misspelt word at a document position. The start in the result counts from the
// beginning of its block, so a caller needs `blockOut` to turn it into a document position.
std::optional<SpellWord> SpellHighlighter::misspeltAt(int position, QTextBlock* blockOut) const
{
    if (!document())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    const int at = position - block.position();
    for (const SpellWord& w : spellWords(block.text())) {
        // Both ends belong to the word: one at 4 with 3 letters is found from 4 to 7, so a caret
        // right behind it counts.
        if (at < w.start || at > w.start + w.length)
            continue;
        // An optional without a value also differs from false, so a word still waiting for its
        // answer is not reported as misspelt.
        if (SpellService::instance().known(w.word) != false)
            return std::nullopt;
        if (blockOut)
            *blockOut = block;
        return w;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
void stylePlumMenu(QMenu* menu)
{
    menu->setFont(plumBody(17));
    const QString ink = PlumColors::ink.name();
    const QString seed = PlumColors::seed.name();
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: %1; border: 2px solid %2; padding: 6px 4px; color: %3; }"
        "QMenu::item { padding: 5px 28px 5px 16px; border-radius: 6px; background: transparent; }"
        "QMenu::item:selected { background: %4; color: %3; }"
        "QMenu::item:disabled { color: %5; }"
        "QMenu::separator { height: 1px; background: %6; margin: 5px 10px; }")
                            .arg(PlumColors::fieldFill.name(), seed, ink, QColor(0xEC, 0xDA, 0xB8).name(),
                                 QColor(0x8A, 0x7D, 0x6A).name(), PlumColors::fieldBorder.name()));
}

QMenu* openWritingMenuForTesting()
{
    return g_openMenu;
}

QCoro::Task<void> openWritingMenu(QTextEdit* edit, SpellHighlighter* spelling, QPoint local, bool byKeyboard)
{
    // Either object can be destroyed during the wait below, so both are checked before the editor
    // is touched again.
    QPointer<QTextEdit> self(edit);
    QPointer<SpellHighlighter> highlighter(spelling);
    const int position = byKeyboard ? edit->textCursor().position() : edit->cursorForPosition(local).position();
    QTextBlock block;
    const std::optional<SpellWord> word =
        (spelling && !edit->isReadOnly()) ? spelling->misspeltAt(position, &block) : std::nullopt;
    QStringList suggestions;
    if (word) {
        // The block and the word's offsets were found before the wait and hold only for this
        // revision of the text.
        const int revision = edit->document()->revision();
        suggestions = co_await SpellService::instance().suggestions(word->word);
        // The writing may have changed while the suggestions were worked out.
        if (!self || !highlighter || edit->document()->revision() != revision)
            co_return;
    }
    // Taken after the wait, so the menu opens just below the caret where it is now.
    if (byKeyboard)
        local = edit->cursorRect().bottomLeft();

    QMenu* menu = edit->createStandardContextMenu(local);
    menu->setObjectName(QStringLiteral("writingMenu"));
    // The caller owns the standard menu, so it is set to delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(word ? QStringLiteral("Spelling of %1").arg(word->word) : QStringLiteral("Writing"));
    stylePlumMenu(menu);
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QAction* active = nullptr;
    if (word) {
        // Turned into document positions: a block at 100 with a word at 4 of 3 letters gives 104
        // to 107.
        const int start = block.position() + word->start;
        const int end = start + word->length;
        QList<QAction*> top;
        for (const QString& s : suggestions) {
            // A single "&" in a menu text marks a shortcut letter, so "R&D" is written "R&&D"
            // here; the text inserted later is the suggestion unchanged.
            auto* take = new QAction(QString(s).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
            QFont bold = menu->font();
            bold.setBold(true);
            take->setFont(bold);
            // Positions and text are captured by value because the locals are gone when the entry
            // is chosen; with `edit` as context the connection ends with the editor.
            QObject::connect(take, &QAction::triggered, edit, [edit, start, end, s] {
                QTextCursor cursor(edit->document());
                cursor.setPosition(start);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                cursor.insertText(s);  // one step to undo
                edit->setTextCursor(cursor);
            });
            top << take;
        }
        if (suggestions.isEmpty()) {
            auto* none = new QAction(QStringLiteral("No suggestions"), menu);
            none->setEnabled(false);
            top << none;
        }
        auto* add = new QAction(QStringLiteral("Add to Dictionary"), menu);
        const QString w = word->word;
        QObject::connect(add, &QAction::triggered, edit, [edit, w] { addWord(edit, w); });
        auto* ignore = new QAction(QStringLiteral("Ignore"), menu);
        QObject::connect(ignore, &QAction::triggered, edit, [w] { SpellService::instance().ignore(w); });
        auto* gap = new QAction(menu);
        gap->setSeparator(true);
        auto* gap2 = new QAction(menu);
        gap2->setSeparator(true);
        top << gap << add << ignore;
        if (first)
            top << gap2;
        // The spelling entries go above the standard ones; with `first` null they are simply
        // appended.
        menu->insertActions(first, top);
        // When "No suggestions" heads the list it is disabled, so "Add to Dictionary" is
        // preselected.
        active = top.first()->isEnabled() ? top.first() : add;
    } else if (byKeyboard) {
        // Opened from the keyboard with no misspelt word, the menu starts on its first usable
        // entry.
        for (QAction* a : menu->actions())
            if (a->isEnabled() && !a->isSeparator()) {
                active = a;
                break;
            }
    }
    g_openMenu = menu;
    // popup() returns at once, so this coroutine ends while the menu is still open.
    menu->popup(edit->viewport()->mapToGlobal(local));
    if (active && (byKeyboard || word))
        menu->setActiveAction(active);
}
} // namespace plumleaf
