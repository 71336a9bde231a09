/*
 * Shows one page for reading or editing and carries changes back to the library document. Typing
 * lands in m_working and reaches the page through commitWriting, which runs on save, when the
 * document asks for it, and once as the screen closes. m_committed remembers the text last
 * exchanged with the page, so an outside change can be told apart from unsaved typing. Switching
 * mode rebuilds both panels from m_working and the page's media. Saving, picking, copying and
 * removing are coroutines that may outlive the screen, so they check a QPointer to it after
 * waiting.
 */
#include "screens/page_editor_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/leave_when_removed.h"
#include "services/media_service.h"
#include "services/settings_service.h"
#include "services/word_count.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/media_block.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_progress.h"
#include "widgets/plum_prompt.h"
#include "widgets/spell_check.h"
#include "widgets/undo_controls.h"
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace plumleaf {
namespace {
const QColor kHintColor(0, 0, 0, 115);    // black at 45 %
const QColor kQuietColor(0, 0, 0, 138);   // black at 54 %

// Small buttons side by side, 6 apart, wrapping onto further lines 6 apart.
class ButtonRow : public QWidget {
public:
    explicit ButtonRow(const QList<QWidget*>& buttons)
    {
        for (QWidget* b : buttons) {
            // A widget given a new parent is hidden by Qt, so each button has to be shown again
            // after it joins the row.
            b->setParent(this);
            b->show();
            m_buttons.append(b);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        int w = 0;
        for (QWidget* b : m_buttons)
            w += b->sizeHint().width() + 6;
        // Each button added 6 for a gap, so one gap is taken off at the end; the max turns the -6
        // of an empty row into 0. Before the first layout, when width() may be 0, the height is
        // worked out for all buttons on one line.
        return {std::max(0, w - 6), heightForWidth(width() > 0 ? width() : w)};
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The final width is known only here, so the wrapped height becomes the minimum height. It
        // is set just when it differs, which keeps a resize from asking for another layout without
        // need.
        const int h = place(width(), true);
        if (minimumHeight() != h)
            setMinimumHeight(h);
    }

private:
    // Works out the wrapped layout and returns its height; the buttons move only when apply is
    // true, so size queries have no side effect. For width 200 and buttons 80, 70 and 90 wide, all
    // 30 high, x goes 0, 86, 162; the third would end at 252, so it starts a new line at y = 36
    // and the result is 66.
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget* b : m_buttons) {
            const QSize s = b->sizeHint();
            const int w = std::min(s.width(), std::max(1, width));
            // The x > 0 test keeps a button that is first on its line from wrapping, so a very
            // narrow row never gets an empty line. Such a button is cut to the row's width above.
            if (x > 0 && x + w > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (apply)
                b->setGeometry(x, y, w, s.height());
            x += w + 6;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> m_buttons;
};

// The page title: at most two lines, the second cut with an ellipsis.
class TitleLines : public QWidget {
public:
    explicit TitleLines(QString text) : m_text(std::move(text))
    {
        setFont(plumTitle(18));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Breaks the title for a given width and is used for both measuring and painting, so the
    // height reserved and the lines drawn agree. An empty title or a width of 0 gives no lines.
    QStringList lines(int width) const
    {
        QStringList out;
        if (m_text.isEmpty() || width <= 0)
            return out;
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (i == 1) {
                // The second line takes all the text that remains, not just what fits, because
                // elidedText adds the ellipsis only when its input is too wide. simplified() turns
                // line breaks in that rest into single spaces.
                const QString rest = m_text.mid(line.textStart());
                out << QFontMetrics(font()).elidedText(rest.simplified(), Qt::ElideRight, width);
            } else {
                out << m_text.mid(line.textStart(), line.textLength()).trimmed();
            }
        }
        layout.endLayout();
        return out;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // An empty title still takes the height of one line.
        return int(std::max<qsizetype>(1, lines(width).size())) * QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 200)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int h = heightForWidth(width());
        if (minimumHeight() != h)
            setMinimumHeight(h);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(PlumColors::ink);
        const QFontMetrics fm(font());
        // drawText takes the baseline as its y, so the first line starts one ascent below the top.
        int y = fm.ascent();
        for (const QString& line : lines(width())) {
            p.drawText(0, y, line);
            y += fm.lineSpacing();
        }
    }

private:
    QString m_text;
};

// Frameless text that is as tall as its content (at least minLines lines) and never scrolls.
class WritingEdit : public QTextEdit {
public:
    WritingEdit(int minLines, bool readOnly) : m_minLines(minLines)
    {
        setFrameShape(QFrame::NoFrame);
        setAcceptRichText(false);
        // Tab leaves the writing for the next control: a keyboard user is never held in it.
        setTabChangesFocus(true);
        setAccessibleName(QStringLiteral("Page writing"));
        setReadOnly(readOnly);
        // Keyboard selection is named explicitly so that read-only text can be selected and copied
        // without a mouse.
        if (readOnly)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
        document()->setDocumentMargin(2);
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, kHintColor);
        pal.setColor(QPalette::Text, PlumColors::ink);
        setPalette(pal);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Every edit can change the number of lines, and with both scroll bars off the widget has
        // to grow, or text would be cut off.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { refit(); });
    }
    void setTextSize(double size)
    {
        setFont(plumBody(size));
        document()->setDefaultFont(font());
        spaceLines();
        refit();
    }
    void setWriting(const QString& text)
    {
        // Replacing the text drops the block formats, so the spacing is merged in again, and that
        // must come before refit because it changes the document's height.
        setPlainText(text);
        spaceLines();
        refit();
    }
    // Until this is called m_spelling is null and the context menu is opened without a
    // highlighter, as in view mode.
    SpellHighlighter* enableSpelling()
    {
        m_spelling = new SpellHighlighter(this);
        return m_spelling;
    }

protected:
    // The menu (mouse or menu key, or Shift+F10) offers spellings for a misspelt word.
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // A menu asked for by keyboard opens at the caret, since the mouse pointer may be
        // anywhere.
        const bool keyboard = e->reason() == QContextMenuEvent::Keyboard;
        openWritingMenu(this, m_spelling, keyboard ? cursorRect().center() : e->pos(), keyboard);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
            openWritingMenu(this, m_spelling, cursorRect().center(), true);
            return;
        }
        QTextEdit::keyPressEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QTextEdit::resizeEvent(e);
        refit();
    }

private:
    // Lines of the writing are 1.45 times the text size apart.
    void spaceLines()
    {
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
        // The whole document is formatted with undo recording switched off, and the earlier
        // setting is put back afterwards. Switching it off also clears the undo steps held so far.
        const bool undo = document()->isUndoRedoEnabled();
        document()->setUndoRedoEnabled(false);
        cursor.mergeBlockFormat(format);
        document()->setUndoRedoEnabled(undo);
        QTextCursor typing = textCursor();
        typing.mergeBlockFormat(format);
        setTextCursor(typing);
    }
    // Lays the text out at the viewport's width and fixes the height to the larger of the text and
    // the minimum lines. With a font height of 20 and 12 lines the minimum is about 348, so a
    // document 200.3 high still gets 348 and one 500.2 high gets 501. The layout and the resize
    // can both call back into refit, which m_fitting stops.
    void refit()
    {
        if (m_fitting)
            return;
        m_fitting = true;
        document()->setTextWidth(viewport()->width());
        const int lines = int(QFontMetricsF(font()).height() * 1.45 * m_minLines);
        const int wanted = std::max(lines, int(std::ceil(document()->size().height()))) + 2 * frameWidth();
        if (height() != wanted || minimumHeight() != wanted)
            setFixedHeight(wanted);
        m_fitting = false;
    }
    int m_minLines;
    bool m_fitting = false;
    SpellHighlighter* m_spelling = nullptr;
};

// Waits for the media choice dialog to close, also when it is destroyed with its screen.
class ChoiceWaiter : public QObject {
    Q_OBJECT
public:
    // The first answer wins. Accepting the dialog also emits finished, and deleting it emits
    // destroyed; both send an empty answer that must not replace the choice already made.
    void answer(const QString& kind)
    {
        if (!m_done) {
            m_done = true;
            emit answered(kind);
        }
    }
signals:
    void answered(QString kind);

private:
    bool m_done = false;
};

QLabel* quietLine(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(plumBody(14));
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kQuietColor);
    label->setPalette(pal);
    return label;
}
} // namespace

// The text copies are read from m_page, not from the parameter, which has been moved from by then;
// this relies on m_page being declared before them.
PageEditorScreen::PageEditorScreen(PagePtr page, bool editMode, QWidget* parent)
    : QWidget(parent), m_page(std::move(page)), m_readOnly(!editMode), m_working(m_page->content), m_committed(m_page->content),
      m_textPanel(new ParchmentList), m_mediaPanel(new ParchmentList)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ArtBackdrop(Backdrops::pageEditor, m_textPanel, m_mediaPanel, this));

    auto* save = new QShortcut(QKeySequence::Save, this);
    // The shortcut has to work while the focus is in the writing, which is a descendant of this
    // screen, and not while it is elsewhere in the window.
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] {
        if (!m_readOnly)
            saveContent();
    });
    connect(&PlumSettings::instance(), &PlumSettings::changed, this, [this] {
        // The cast holds because redrawText is the one place that sets m_writing, and it creates a
        // WritingEdit.
        if (auto* edit = static_cast<WritingEdit*>(m_writing))
            edit->setTextSize(PlumSettings::instance().textSize);
    });
    LibraryDocument& doc = LibraryDocument::instance();
    leaveWhenRemoved(this, [this] { return LibraryDocument::instance().contains(m_page.get()); });
    // Closing the window (or anything else that needs the library whole) asks for the writing.
    connect(&doc, &LibraryDocument::committing, this, [this] {
        // Once closed, the screen has handed over its text; writing it again could overwrite a
        // later change to the page.
        if (!m_closed)
            commitWriting();
    });
    connect(&doc, &LibraryDocument::pageChanged, this, [this](const PageModel* page) {
        if (m_closed || page != m_page.get())
            return;
        // The page is compared with m_committed, not with m_working, so unsaved typing does not
        // look like an outside change. If "A" was committed and the writer has typed "AB", a media
        // change leaves the page at "A", the two match, and "AB" stays in the editor.
        if (m_page->content != m_committed) {
            // Undone or redone elsewhere: the page's text replaces the working copy.
            m_committed = m_working = m_page->content;
            redrawText();
        }
        redrawMedia();
    });
    redraw();
}

PageEditorScreen::~PageEditorScreen()
{
    // Covers a screen that is destroyed without back(); after back() the m_closed flag makes it do
    // nothing.
    keepWriting();
    // A copy still running stops; its coroutine finds the screen gone and keeps nothing.
    if (m_copy)
        m_copy->cancel();
    delete m_progress.data();
    // Blocks stop their players as they go.
    qDeleteAll(m_blocks);
    m_blocks.clear();
}

void PageEditorScreen::commitWriting()
{
    // m_committed is set before the document is told, so a pageChanged signal caused by this write
    // finds equal texts and does not rebuild the editor, which would lose the caret.
    m_committed = m_working;
    LibraryDocument::instance().setPageText(m_page, m_working);
}

void PageEditorScreen::keepWriting()
{
    if (m_closed)
        return;
    // The flag goes up before the commit, so signals raised during it are ignored by this screen's
    // handlers.
    m_closed = true;
    commitWriting();  // the document saves it; a failure is reported from the top
}

void PageEditorScreen::back()
{
    keepWriting();
    PlumRoute::pop(this);
}

// Gives the display order of the media kinds, with unknown kinds last. The page's own list keeps
// its order; redrawMedia sorts with these ranks.
int PageEditorScreen::_mediaRank(const QString& kind)
{
    if (kind == u"audio")
        return 0;
    if (kind == u"video")
        return 1;
    if (kind == u"image")
        return 2;
    if (kind == u"gif")
        return 3;
    return 4;
}

QList<MediaBlock*> PageEditorScreen::mediaBlocks() const
{
    return m_blocks;
}

PlumProgress* PageEditorScreen::copyProgress() const
{
    return m_progress;
}

void PageEditorScreen::redraw()
{
    redrawText();
    redrawMedia();
}

void PageEditorScreen::redrawText()
{
    QList<QWidget*> buttons;
    buttons << new PlumButton(QStringLiteral("Back"), [this] { back(); }, false, 13, 6);
    buttons << new PlumButton(m_readOnly ? QStringLiteral("Edit Mode") : QStringLiteral("View Mode"),
                              [this] { switchMode(); }, false, 13, 6);
    if (!m_readOnly)
        buttons << new PlumButton(QStringLiteral("Save Page"), [this] { saveContent(); }, false, 13, 6);

    auto* gapAfterButtons = new QWidget;
    gapAfterButtons->setFixedHeight(6);
    auto* gapAfterTitle = new QWidget;
    gapAfterTitle->setFixedHeight(4);
    m_counts = quietLabel(plumBody(13));

    // An editor starts 12 lines tall to give room for typing, while read-only text may shrink to a
    // single line.
    auto* writing = new WritingEdit(m_readOnly ? 1 : 12, m_readOnly);
    writing->setTextSize(PlumSettings::instance().textSize);
    if (m_readOnly) {
        writing->setWriting(m_working.isEmpty() ? QStringLiteral("This page has no writing yet.") : m_working);
    } else {
        writing->setPlaceholderText(QStringLiteral("Begin your tale at the top of the page..."));
        writing->setWriting(m_working);
        m_spelling = writing->enableSpelling();
        // Connected after the text has been set, so filling the editor does not count as typing.
        connect(writing, &QTextEdit::textChanged, this, [this, writing] {
            m_working = writing->toPlainText();
            recount();
        });
    }
    m_writing = writing;
    if (m_readOnly)
        m_spelling = nullptr;

    // Setting the text above triggered no count, so the new label is filled here. It needs
    // m_counts to have been replaced already.
    recount();

    m_textPanel->setChildren(
        {new ButtonRow(buttons), gapAfterButtons, new TitleLines(m_page->title), m_counts, gapAfterTitle, writing});
    if (!m_readOnly)
        m_textPanel->followCaret(writing);
}

void PageEditorScreen::recount()
{
    // Counted whole on each change: a page of 50,000 characters takes a few milliseconds (see
    // bench_writers_aids), far below what the editor itself spends on a keystroke there.
    const TextCounts counts = countText(m_working);
    m_counts->setText(countsText(counts.words, counts.characters));
}

// Keeps the match until the screen can show it: a visible screen applies it at once, a hidden one
// in showEvent.
void PageEditorScreen::showMatch(int start, int length)
{
    m_match = std::make_pair(start, length);
    if (isVisible())
        applyMatch();
}

void PageEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_match)
        applyMatch();
}

void PageEditorScreen::applyMatch()
{
    if (!m_match || !m_writing)
        return;
    // characterCount includes the final paragraph separator, hence the -1. For a text of 10
    // characters size is 10, so a match at 8 of length 5 selects 8 to 10, and one starting at 15
    // becomes an empty selection at the end.
    const int size = int(m_writing->document()->characterCount()) - 1;
    const int start = std::clamp(m_match->first, 0, size);
    const int end = std::clamp(m_match->first + m_match->second, start, size);
    // A match is used once; otherwise each later show would move the writer's selection back to
    // it.
    m_match.reset();
    QTextCursor cursor = m_writing->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_writing->setTextCursor(cursor);
    m_textPanel->revealCaret(m_writing);
    // Once more when the screen has taken its place (the stack gives itself the focus as it
    // pushes a screen, and the writing grows to its text in the next layout pass).
    QPointer<QTextEdit> writing = m_writing;
    QTimer::singleShot(0, this, [this, writing] {
        // The text panel may have been rebuilt before this runs, so the widget must still exist
        // and still be the current one.
        if (!writing || writing != m_writing)
            return;
        writing->setFocus(Qt::OtherFocusReason);
        m_textPanel->revealCaret(writing);
    });
}

void PageEditorScreen::redrawMedia()
{
    QList<QWidget*> rows;
    if (!m_readOnly) {
        rows << new PlumButton(QStringLiteral("+  Add Media"), [this] { chooseMedia(); }, true, 15, 8);
        auto* gap = new QWidget;
        gap->setFixedHeight(8);
        rows << gap;
    }

    // Blocks whose item and mode are unchanged are kept, so a playing video goes on playing.
    QList<MediaBlock*> old = m_blocks;
    m_blocks.clear();
    // Positions are sorted instead of items, which leaves the page's list untouched. Media stored
    // as gif, audio, image has ranks 3, 0, 2 and gives the order 1, 2, 0. The stable sort keeps
    // items of one kind in their stored order.
    QList<qsizetype> order(m_page->media.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return _mediaRank(m_page->media[a].kind) < _mediaRank(m_page->media[b].kind);
    });
    for (qsizetype index : order) {
        const MediaItem& item = m_page->media[index];
        MediaBlock* block = nullptr;
        for (MediaBlock* candidate : old) {
            // A block has a delete button exactly when it was built for edit mode, so this also
            // tells its mode. A reused block leaves the old list, which keeps two equal items from
            // sharing one block and spares it from deletion below.
            if (candidate->item() == item && (candidate->deleteButton() != nullptr) == !m_readOnly) {
                block = candidate;
                old.removeOne(candidate);
                break;
            }
        }
        if (!block) {
            // The position is looked up when pressed: the list may have changed since.
            block = new MediaBlock(item, !m_readOnly, [this, item] {
                const qsizetype position = m_page->media.indexOf(item);
                if (position >= 0)
                    removeMedia(int(position));
            });
        }
        m_blocks << block;
        rows << block;
    }
    if (m_page->media.isEmpty())
        rows << quietLine(m_readOnly ? QStringLiteral("This page has no media.")
                                     : QStringLiteral("Audio, video, images, and GIFs appear here."));
    m_mediaPanel->setChildren(rows);  // deletes the blocks left in `old`
}

void PageEditorScreen::switchMode()
{
    // Nothing is committed here: unsaved typing stays in m_working and appears in the other mode.
    m_readOnly = !m_readOnly;
    redraw();
}

QCoro::Task<void> PageEditorScreen::saveContent()
{
    QPointer<PageEditorScreen> self(this);
    // The writing must be in the document before flush starts, or the save would miss it.
    commitWriting();
    const SaveReport report = co_await LibraryDocument::instance().flush();
    if (!self)
        co_return;
    showPlumMessage(this, report.ok() ? QStringLiteral("Page Saved") : QStringLiteral("The page could not be saved."));
}

QCoro::Task<void> PageEditorScreen::chooseMedia()
{
    QPointer<PageEditorScreen> self(this);
    if (m_copy)
        co_return;  // a screen reader's press can reach the button while input is held
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("mediaChoiceDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Add to the page"));
    dialog->setAutoFillBackground(true);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, PlumColors::fieldFill);
    dialog->setPalette(pal);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Add to the page"), dialog);
    title->setFont(plumTitle(20));
    column->addWidget(title);
    column->addSpacing(8);

    ChoiceWaiter waiter;
    const std::pair<const char*, const char*> choices[] = {
        {"Add Image", "image"}, {"Add GIF", "gif"}, {"Add Audio", "audio"}, {"Add Video", "video"}};
    for (const auto& [label, kind] : choices) {
        const QString answer = QString::fromLatin1(kind);
        column->addWidget(new PlumButton(QString::fromLatin1(label), [&waiter, answer, dialog] {
            // The choice is recorded before accept(), because accept() emits finished, whose empty
            // answer would otherwise come first and count as no choice.
            waiter.answer(answer);
            dialog->accept();
        }, true, 15, 8, dialog));
    }
    connect(dialog, &QDialog::finished, &waiter, [&waiter] { waiter.answer({}); });
    connect(dialog, &QObject::destroyed, &waiter, [&waiter] { waiter.answer({}); });
    m_choice = dialog;
    // open() returns at once, so the event loop keeps running while the coroutine waits for the
    // answer.
    dialog->open();

    const QString kind = co_await qCoro(&waiter, &ChoiceWaiter::answered);
    QPointer<QDialog> guard(dialog);
    delete guard.data();
    if (!self || kind.isEmpty())
        co_return;
    co_await addMedia(kind);
}

// The kind is taken by value so that it lives in the coroutine's own frame while the file is
// chosen and copied.
QCoro::Task<void> PageEditorScreen::addMedia(QString kind)
{
    QPointer<PageEditorScreen> self(this);
    if (m_copy)
        co_return;  // one file at a time
    std::optional<PickedFile> picked;
    try {
        picked = co_await MediaService::choose(kind);
    } catch (...) {
        if (self)
            showPlumMessage(this, QStringLiteral("The file could not be added to the page."));
        co_return;
    }
    if (!self)
        co_return;
    if (!picked) {
        showPlumMessage(this, QStringLiteral("No file was selected."));
        co_return;
    }

    // The copy runs on a worker; a long one shows its progress and can be cancelled.
    const CopyTicketPtr ticket = std::make_shared<CopyTicket>();
    // The page and the ticket are also held in locals, because after the copy the screen and its
    // members may be gone while the tests below still need both.
    const PagePtr page = m_page;
    m_copy = ticket;
    m_progress = new PlumProgress(this, picked->name, ticket);
    std::optional<MediaItem> item;
    bool failed = false;
    try {
        item = co_await MediaService::keep(kind, *picked, ticket);
    } catch (const CopyCancelled&) {
        item.reset();
    } catch (...) {
        failed = true;
    }
    if (self) {
        // The screen is freed for another file before the result is looked at, so every outcome
        // below, failure included, leaves it ready.
        m_copy.reset();
        delete m_progress.data();
    }
    // A copy that nothing will refer to does not stay in the media folder: the writer cancelled
    // (too late to stop it), the screen went, or the page left the library meanwhile.
    if (!self || ticket->cancelRequested() || !LibraryDocument::instance().contains(page.get())) {
        if (item)
            co_await MediaService::deleteStored(*item);
        co_return;
    }
    if (failed) {
        // The file could not be copied: the page stays as it was, and the writer knows.
        showPlumMessage(this, QStringLiteral("The file could not be added to the page."));
        co_return;
    }
    if (!item) {
        showPlumMessage(this, QStringLiteral("No file was selected."));
        co_return;
    }
    // Items of the same kind leave the page; their stored copies go once that cannot be undone.
    LibraryDocument::instance().putMedia(m_page, *item);
}

QCoro::Task<void> PageEditorScreen::removeMedia(int position)
{
    QPointer<PageEditorScreen> self(this);
    if (position < 0 || position >= m_page->media.size())
        co_return;
    const PagePtr page = m_page;
    // A copy of the item is kept because the question below lets other code run, after which the
    // position may name a different item or none. The removal itself goes by item.
    const MediaItem item = page->media[position];
    if (PlumSettings::instance().confirmDeletes) {
        const bool confirmed = co_await confirmPlumAction(
            this, QStringLiteral("Remove \"%1\" from this page?").arg(item.name), QStringLiteral("Remove Media"));
        if (!confirmed || !self)
            co_return;
        // The list may have changed while the question was open.
        position = int(page->media.indexOf(item));
        if (position < 0)
            co_return;
    }
    LibraryDocument::instance().removeMedia(page, item);
    offerUndo(this, QStringLiteral("\"%1\" removed.").arg(item.name));
}
} // namespace plumleaf

#include "page_editor_screen.moc"
