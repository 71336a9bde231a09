/*
 * Shows one book in two modes and keeps the page in step with the library document. The
 * constructor builds the widgets once; redraw() then refills them from m_book, and runs again on a
 * mode switch, on typing in the search field and on edits the document reports. Chapter actions
 * change the document and leave the refresh to that report. m_shown pairs listed rows with their
 * chapters, which lets recount() update word counts without rebuilding rows. The prompts and the
 * export are coroutines, so they check that the screen still exists before using it again.
 */
#include "screens/book_details_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/row_reorder.h"
#include "screens/chapter_details_screen.h"
#include "screens/find_in_book_screen.h"
#include "screens/leave_when_removed.h"
#include "screens/my_pages_screen.h"
#include "screens/table_of_contents_screen.h"
#include "services/pdf_export_service.h"
#include "services/settings_service.h"
#include "services/word_count.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_prompt.h"
#include "widgets/plum_text_field.h"
#include "widgets/undo_controls.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace plumleaf {

BookDetailsScreen::BookDetailsScreen(BookPtr book, QWidget* parent) : QWidget(parent), m_book(std::move(book))
{
    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(6, 6, buttons);
    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 13, 6);
    m_mode = new PlumButton(QStringLiteral("View Mode"), [this] { setViewing(!m_viewing); }, false, 13, 6);
    // Made without a handler; showExportState() sets it further down.
    m_export = new PlumButton(QStringLiteral("Export To PDF"), {}, false, 13, 6);
    m_contents = new PlumButton(QStringLiteral("Table of Contents"), [this] {
        PlumRoute::fade(this, new TableOfContentsScreen(m_book));
    }, false, 13, 6);
    m_pages = new PlumButton(QStringLiteral("My Pages"), [this] { PlumRoute::fade(this, new MyPagesScreen(m_book)); }, false, 13, 6);
    m_find = new PlumButton(QStringLiteral("Find in Book"), [this] { openFind(); }, false, 13, 6);
    for (PlumButton* b : {m_back, m_mode, m_export, m_contents, m_pages, m_find})
        flow->addWidget(b);
    column->addWidget(buttons);
    column->addSpacing(8);

    m_title = new ClampedText(QString(), plumTitle(20), 2);
    m_author = new ClampedText(QString(), plumBody(14), 1, 1.45);
    m_description = new ClampedText(QString(), plumBody(14), 3, 1.45);
    column->addWidget(m_title);
    // The book's words at the right of the author's line, so the list below stays where it was.
    auto* authorRow = new QWidget;
    auto* authorLine = new QHBoxLayout(authorRow);
    authorLine->setContentsMargins(0, 0, 0, 0);
    authorLine->setSpacing(12);
    m_words = quietLabel(plumBody(14));
    authorLine->addWidget(m_author, 1);
    authorLine->addWidget(m_words, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(authorRow);
    column->addWidget(m_description);
    column->addSpacing(6);

    m_search = new PlumTextField(QStringLiteral("Search chapters"));
    m_search->setTextFont(plumBody(14));
    connect(m_search, &PlumTextField::textChanged, this, &BookDetailsScreen::redraw);
    column->addWidget(m_search);
    column->addSpacing(6);

    m_rows = new RowColumn;
    column->addWidget(m_rows);

    m_createRow = makeColumn(nullptr, nullptr);
    m_createRow->layout()->setContentsMargins(0, 6, 0, 0);
    m_create = new PlumButton(QStringLiteral("Create Chapter"), [this] { createChapter(); }, true, 15, 8);
    m_createRow->layout()->addWidget(m_create);
    column->addWidget(m_createRow);
    column->addStretch(1);

    mountOnBackdrop(this, Backdrops::createBook, m_list, content, m_rows);
    showExportState();
    // In edit mode rows move by drag and by Alt+Up / Alt+Down; positions are those shown.
    m_reorder = new RowReorder(m_rows, [this](int from, int to) {
        // The drag reports row numbers, which differ from chapter positions while a search is
        // active. If chapters 1 and 4 are shown, moving row 0 to row 1 becomes moveChapter(book,
        // 1, 4).
        const QList<int> shown = _visible();
        if (from < shown.size() && to < shown.size())
            LibraryDocument::instance().moveChapter(m_book, shown[from], shown[to]);
    }, this);
    leaveWhenRemoved(this, [this] { return LibraryDocument::instance().contains(m_book.get()); });
    // A page's text changes only the counts: the rows (and a keyboard user's place) stay.
    followBookEdits(this, m_book.get(), [this] { redraw(); }, [this] { recount(); });
    // Must come after m_reorder is set, because rows built in edit mode attach themselves to it.
    redraw();
}

void BookDetailsScreen::openFind()
{
    auto* screen = new FindInBookScreen(m_book, m_viewing);
    PlumRoute::fade(this, screen);
    screen->searchField()->lineEdit()->setFocus(Qt::OtherFocusReason);  // to type at once
}

// Row i belongs to m_shown[i]. The list builds rows in batches, so there may be fewer rows than
// chapters; the later ones get their count in makeEntry(). While a message row is shown m_shown is
// empty and the loop does nothing.
void BookDetailsScreen::recount()
{
    m_words->setText(wordsText(bookWords(*m_book)));
    const QList<QWidget*> rows = m_rows->builtRows();
    for (qsizetype i = 0; i < rows.size() && i < m_shown.size(); ++i)
        if (auto* entry = qobject_cast<PlumEntry*>(rows[i]))
            if (const ChapterPtr chapter = m_shown[i].lock())
                entry->setNote(wordsText(chapterWords(*chapter)));
}

QList<int> BookDetailsScreen::_visible() const
{
    return passingPositions(m_search->text(), m_book->chapters, [](const ChapterPtr& c) { return c->title; });
}

void BookDetailsScreen::setViewing(bool viewing)
{
    m_viewing = viewing;
    redraw();
}

void BookDetailsScreen::redraw()
{
    m_mode->setLabel(m_viewing ? QStringLiteral("Edit Mode") : QStringLiteral("View Mode"));
    m_title->setText(m_book->title);
    m_author->setText(QStringLiteral("Author: ") + m_book->author);
    m_description->setText(m_book->description);
    m_description->setVisible(!m_book->description.trimmed().isEmpty());
    m_createRow->setVisible(!m_viewing);
    m_words->setText(wordsText(bookWords(*m_book)));
    // Cleared before the early returns below, so that recount() finds no chapters to pair with a
    // message row.
    m_shown.clear();

    // Tested before the search, so a book without chapters says so even when the field holds text.
    if (m_book->chapters.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No chapters yet.")); });
        return;
    }
    const QList<int> visible = _visible();
    if (visible.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No chapters match that search.")); });
        return;
    }
    // The row maker is kept by RowColumn and called again while scrolling, so it captures this
    // list by value. m_shown holds the same chapters weakly, for recount().
    QList<ChapterPtr> shown;
    for (int position : visible) {
        shown.append(m_book->chapters[position]);
        m_shown.append(m_book->chapters[position]);
    }
    m_rows->setRows(int(shown.size()), [this, shown](int i) {
        QWidget* row = makeEntry(shown[i]);
        // The row number given here is what comes back as from or to in the reorder callback,
        // which turns it into a chapter position.
        if (!m_viewing)
            m_reorder->attach(row, i);
        return row;
    });
}

// Finds where the chapter stands now, by pointer identity; -1 when it no longer exists or has left
// the book.
int BookDetailsScreen::positionOf(const std::weak_ptr<Chapter>& chapter) const
{
    const ChapterPtr c = chapter.lock();
    return c ? int(m_book->chapters.indexOf(c)) : -1;
}

QWidget* BookDetailsScreen::makeEntry(const ChapterPtr& chapter)
{
    // The handlers keep a weak pointer instead of a position. Positions shift when chapters move
    // or are deleted, so the place is looked up at the moment of the click, and a click for a
    // vanished chapter does nothing.
    std::weak_ptr<Chapter> weak = chapter;
    QList<QWidget*> actions;
    if (!m_viewing) {
        actions.append(new PlumIconButton(PlumIcon::Edit, [this, weak] {
            if (const int p = positionOf(weak); p >= 0)
                renameChapter(p);
        }, QStringLiteral("Rename")));
        actions.append(new PlumIconButton(PlumIcon::Delete, [this, weak] {
            if (const int p = positionOf(weak); p >= 0)
                deleteChapter(p);
        }, QStringLiteral("Delete")));
    }
    auto* entry = new PlumEntry(chapter->title, QString(), [this, weak] {
        if (const ChapterPtr c = weak.lock())
            PlumRoute::fade(this, new ChapterDetailsScreen(c, m_viewing));
    }, actions);
    entry->setNote(wordsText(chapterWords(*chapter)));
    return entry;
}

// A cancelled prompt and an empty name both leave the book unchanged. The screen may be destroyed
// while the prompt is open, so self is tested before m_book is touched.
QCoro::Task<void> BookDetailsScreen::createChapter()
{
    QPointer<BookDetailsScreen> self(this);
    const std::optional<QString> answer =
        co_await askForText(this, QStringLiteral("Chapter Name"), QStringLiteral("Create Chapter"));
    if (!self || !answer || answer->isEmpty())
        co_return;
    LibraryDocument::instance().createChapter(m_book, *answer);
}

QCoro::Task<void> BookDetailsScreen::renameChapter(int position)
{
    if (position < 0 || position >= m_book->chapters.size())
        co_return;
    QPointer<BookDetailsScreen> self(this);
    // Held by pointer across the prompt: the position may mean another chapter by the time the
    // answer arrives.
    const ChapterPtr chapter = m_book->chapters[position];
    const std::optional<QString> answer = co_await askForText(this, QStringLiteral("Chapter Name"),
                                                              QStringLiteral("Rename Chapter"), chapter->title);
    if (!self || !answer || answer->isEmpty())
        co_return;
    LibraryDocument::instance().renameChapter(chapter, *answer);
}

// Asks first only when the settings want it; without the question the coroutine runs straight
// through to the deletion. The local chapter pointer keeps the title readable for the undo message
// after the chapter has left the book.
QCoro::Task<void> BookDetailsScreen::deleteChapter(int position)
{
    if (position < 0 || position >= m_book->chapters.size())
        co_return;
    QPointer<BookDetailsScreen> self(this);
    const ChapterPtr chapter = m_book->chapters[position];
    if (PlumSettings::instance().confirmDeletes) {
        const bool yes = co_await confirmPlumAction(this, QStringLiteral("Delete \"%1\"?").arg(chapter->title),
                                                    QStringLiteral("Delete Chapter"));
        if (!yes || !self)
            co_return;
    }
    LibraryDocument::instance().deleteChapter(m_book, chapter);
    offerUndo(this, QStringLiteral("\"%1\" deleted.").arg(chapter->title));
}

// Puts the button in line with m_exporting, so call it after each change of that flag. While an
// export runs the button has an empty handler and a press starts nothing.
void BookDetailsScreen::showExportState()
{
    if (m_exporting) {
        m_export->setLabel(QStringLiteral("Exporting..."));
        m_export->setOnPressed({});
    } else {
        m_export->setLabel(QStringLiteral("Export To PDF"));
        m_export->setOnPressed([this] { exportPdf(); });
    }
}

QCoro::Task<void> BookDetailsScreen::exportPdf()
{
    if (m_exporting)
        co_return;  // the disabled button is the guard; this keeps a direct second call harmless too
    QPointer<BookDetailsScreen> self(this);
    // This copy lives in the coroutine, so the export still has its book if the screen is closed
    // meanwhile.
    const BookPtr book = m_book;
    // Set before the first co_await, so a second call made during the export ends at the check
    // above.
    m_exporting = true;
    showExportState();
    try {
        const std::optional<QString> where = co_await PdfExportService::exportBook(book);
        if (self) {
            // No path and an empty path both count as a cancelled export.
            if (where && !where->isEmpty())
                showPlumMessage(self, QStringLiteral("Exported to ") + *where);
            else
                showPlumMessage(self, QStringLiteral("Export cancelled."));
        }
    } catch (...) {
        // A failure ends here as a message and does not leave the coroutine, so the reset below
        // still runs.
        if (self)
            showPlumMessage(self, QStringLiteral("The book could not be exported."));
    }
    // Reached after success, cancellation and failure alike. If the screen is gone there is no
    // flag or button left to reset.
    if (self) {
        m_exporting = false;
        showExportState();
    }
}

PlumButton* BookDetailsScreen::createButton() const
{
    return m_viewing ? nullptr : m_create;
}

ClampedText* BookDetailsScreen::descriptionText() const
{
    // The same test decides visibility in redraw(), so the accessor and the display follow one
    // rule.
    return m_book->description.trimmed().isEmpty() ? nullptr : m_description;
}

QList<PlumEntry*> BookDetailsScreen::entries() const
{
    return rowsOfType<PlumEntry>(m_rows);
}

PlumMessage* BookDetailsScreen::message() const
{
    // value(0) gives null for an empty list, which is the case while chapter rows are shown.
    return rowsOfType<PlumMessage>(m_rows).value(0);
}

} // namespace plumleaf
