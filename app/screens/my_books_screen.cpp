/*
 * Lists the library's books and rebuilds the rows when the library signals a change or the search
 * text is edited. The search yields positions, redraw() turns these into records, and each row
 * finds its record again when it is used. Renames and deletes go to LibraryDocument; the screen
 * leaves its rows alone then and relies on the signals to bring it back to redraw().
 */
#include "screens/my_books_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_details_screen.h"
#include "screens/book_screen_parts.h"
#include "services/settings_service.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/message_line.h"
#include "widgets/undo_controls.h"
#include "widgets/plum_button.h"
#include "widgets/plum_prompt.h"
#include "widgets/plum_text_field.h"
#include <QVBoxLayout>

namespace plumleaf {

MyBooksScreen::MyBooksScreen(QWidget* parent) : QWidget(parent)
{
    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    m_search = new PlumTextField(QStringLiteral("Search books"));
    m_search->setTextFont(plumBody(14));
    column->addWidget(m_search);
    connect(m_search, &PlumTextField::textChanged, this, &MyBooksScreen::redraw);

    m_rows = new RowColumn;
    column->addWidget(m_rows);
    column->addStretch(1);
    mountOnBackdrop(this, Backdrops::myBooks, m_list, content, m_rows);
    const LibraryDocument& doc = LibraryDocument::instance();
    connect(&doc, &LibraryDocument::booksChanged, this, &MyBooksScreen::redraw);
    connect(&doc, &LibraryDocument::bookChanged, this, &MyBooksScreen::redraw);
    // The first fill; the signals report only later changes.
    redraw();
}

QList<int> MyBooksScreen::_visible() const
{
    // Positions count in the whole library, not in the filtered list: if only the third book
    // passes, the result holds 2, not 0.
    return passingPositions(m_search->text(), LibraryDocument::instance().books(), [](const BookPtr& b) { return b->title; });
}

void MyBooksScreen::redraw()
{
    const QList<BookPtr>& books = LibraryDocument::instance().books();
    // Tested before the search, so an empty library isn't reported as a search without matches.
    if (books.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No books created yet.")); });
        return;
    }
    const QList<int> visible = _visible();
    if (visible.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No books match that search.")); });
        return;
    }
    // Rows hold the record, not the position: the position is looked up again when a row acts.
    QList<BookPtr> shown;
    shown.reserve(visible.size());
    for (int position : visible)
        shown.append(books[position]);
    // The list is captured by value because rows are made as they scroll into view, after this
    // method has returned.
    m_rows->setRows(int(shown.size()), [this, shown](int i) { return makeEntry(shown[i]); });
}

QWidget* MyBooksScreen::makeEntry(const BookPtr& book)
{
    std::weak_ptr<Book> weak = book;
    auto positionOf = [weak]() -> int {
        const BookPtr b = weak.lock();
        // -1 covers both a freed record and one that is no longer in the library. A book built at
        // position 3 is found at 2 once an earlier one is deleted.
        return b ? int(LibraryDocument::instance().books().indexOf(b)) : -1;
    };
    auto* rename = new PlumIconButton(PlumIcon::Edit, [this, positionOf] {
        if (const int p = positionOf(); p >= 0)
            renameBook(p);
    }, QStringLiteral("Rename"));
    auto* remove = new PlumIconButton(PlumIcon::Delete, [this, positionOf] {
        if (const int p = positionOf(); p >= 0)
            deleteBook(p);
    }, QStringLiteral("Delete"));
    return new PlumEntry(book->title, book->author, [this, weak] {
        if (const BookPtr b = weak.lock())
            openBook(b);
    }, {rename, remove});
}

QList<PlumEntry*> MyBooksScreen::entries() const
{
    return rowsOfType<PlumEntry>(m_rows);
}

PlumMessage* MyBooksScreen::message() const
{
    // value(0) gives null for an empty list, where at(0) would assert.
    return rowsOfType<PlumMessage>(m_rows).value(0);
}

// Taken by value: a coroutine doesn't keep the target of a reference parameter alive while it is
// suspended.
QCoro::Task<void> MyBooksScreen::openBook(BookPtr book)
{
    co_await PlumRoute::fade(this, new BookDetailsScreen(book));
}

QCoro::Task<void> MyBooksScreen::renameBook(int position)
{
    LibraryDocument& doc = LibraryDocument::instance();
    if (position < 0 || position >= doc.books().size())
        co_return;
    // The screen can be destroyed while the prompt is open; this pointer then turns null.
    QPointer<MyBooksScreen> self(this);
    // Holding the record rather than the position keeps the rename on the right book if the list
    // shifts during the prompt.
    const BookPtr book = doc.books()[position];
    const std::optional<QString> answer =
        co_await askForText(this, QStringLiteral("Book Title"), QStringLiteral("Rename Book"), book->title);
    // A cancelled prompt and an empty title both leave the book as it was.
    if (!self || !answer || answer->isEmpty())
        co_return;
    doc.renameBook(book, *answer);
}

QCoro::Task<void> MyBooksScreen::deleteBook(int position)
{
    LibraryDocument& doc = LibraryDocument::instance();
    if (position < 0 || position >= doc.books().size())
        co_return;
    QPointer<MyBooksScreen> self(this);
    const BookPtr book = doc.books()[position];
    // Only this branch suspends, so the test for a destroyed screen sits inside it.
    if (PlumSettings::instance().confirmDeletes) {
        const bool yes = co_await confirmPlumAction(this, QStringLiteral("Delete \"%1\"?").arg(book->title),
                                                    QStringLiteral("Delete Book"));
        if (!yes || !self)
            co_return;
    }
    // The same record the user asked about, wherever it stands now.
    doc.deleteBook(book);
    // The title can still be read here because the local pointer keeps the record alive after its
    // removal.
    offerUndo(this, QStringLiteral("\"%1\" deleted.").arg(book->title));
}

} // namespace plumleaf
