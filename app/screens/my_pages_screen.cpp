/*
 * Draws a flat combo box for choosing a book and lists that book's pages below it. The choice is
 * kept as a position in the library, which _book() checks against the current list at each use.
 * _pages() walks the chapters of that book and keeps the titles that pass the search. The user's
 * choice, the search text and the library signals all lead to redraw(), which brings the combo box
 * and the rows up to date together.
 */
#include "screens/my_pages_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/page_editor_screen.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"
#include "widgets/plum_text_field.h"
#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace plumleaf {

// ---- BookChooser -------------------------------------------------------------------------------

BookChooser::BookChooser(QWidget* parent) : PlumChooser(QStringLiteral("Book"), parent)
{
    setFont(plumTitle(14));
    setCursor(Qt::PointingHandCursor);
    // Sized by a minimum of four characters instead of the longest title, so a long title can't
    // widen the column. The expanding policy below takes up the free width.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view()->setTextElideMode(Qt::ElideRight);
    view()->setFont(plumTitle(14));
}

QSize BookChooser::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The height follows the font: metrics of 20 give 32. The width is a fixed hint that ignores
    // the titles.
    return {120, metrics.height() + 12};
}

QSize BookChooser::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void BookChooser::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The base class paint isn't called, so without focus there is no frame, just the text and the
    // arrow.
    if (hasFocus()) {
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        QColor wash = PlumColors::seed;
        wash.setAlphaF(0.12);
        painter.fillPath(path, wash);
        painter.strokePath(path, QPen(PlumColors::ink, 2.0));
    }
    const int arrowRoom = 22;
    painter.setFont(font());
    painter.setPen(PlumColors::ink);
    // Keeps 4 pixels free on the left and the arrow's 22 on the right, so a box 120 wide has 94
    // for the title before it is elided.
    const QRect textRect = rect().adjusted(4, 0, -arrowRoom, 0);
    const QString shown = fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);

    // The drop-down arrow.
    const QPointF c(width() - arrowRoom / 2.0, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(c + QPointF(-5, -2.5));
    arrow.lineTo(c + QPointF(5, -2.5));
    arrow.lineTo(c + QPointF(0, 3.5));
    arrow.closeSubpath();
    painter.fillPath(arrow, PlumColors::ink);
}

void BookChooser::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event passes on to the parent widget, so scrolling with the pointer over
    // the box doesn't switch books.
    event->ignore();
}

// ---- MyPagesScreen -----------------------------------------------------------------------------

MyPagesScreen::MyPagesScreen(BookPtr book, QWidget* parent) : QWidget(parent)
{
    const QList<BookPtr>& books = LibraryDocument::instance().books();
    // A book that isn't in the library falls back to the first one; with an empty library nothing
    // is selected here.
    const qsizetype found = books.indexOf(book);
    if (found >= 0)
        m_selected = int(found);
    else if (!books.isEmpty())
        m_selected = 0;

    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 13, 6);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    m_chooserRow = makeColumn(nullptr, nullptr);
    m_chooserRow->layout()->setContentsMargins(0, 6, 0, 0);
    m_chooser = new BookChooser;
    m_chooserRow->layout()->addWidget(m_chooser);
    column->addWidget(m_chooserRow);
    // activated is emitted for a user's choice only, so setting the index in redraw() doesn't come
    // back through selectBook().
    connect(m_chooser, &QComboBox::activated, this, [this](int index) { selectBook(index); });
    column->addSpacing(6);

    m_search = new PlumTextField(QStringLiteral("Search pages"));
    m_search->setTextFont(plumBody(14));
    connect(m_search, &PlumTextField::textChanged, this, &MyPagesScreen::redraw);
    column->addWidget(m_search);
    column->addSpacing(6);

    m_rows = new RowColumn;
    column->addWidget(m_rows);
    column->addStretch(1);

    mountOnBackdrop(this, Backdrops::myPages, m_list, content, m_rows);
    const LibraryDocument& doc = LibraryDocument::instance();
    connect(&doc, &LibraryDocument::booksChanged, this, &MyPagesScreen::redraw);
    connect(&doc, &LibraryDocument::bookChanged, this, &MyPagesScreen::redraw);
    // Rows show chapter and page titles, so changes to either must redraw them as well.
    connect(&doc, &LibraryDocument::chapterChanged, this, &MyPagesScreen::redraw);
    connect(&doc, &LibraryDocument::pageChanged, this, &MyPagesScreen::redraw);
    redraw();
}

void MyPagesScreen::selectBook(int position)
{
    m_selected = position;
    redraw();
}

BookPtr MyPagesScreen::_book() const
{
    const QList<BookPtr>& books = LibraryDocument::instance().books();
    // The library can shrink under a stored position: 2 is out of range once two books are left.
    // Callers take null to mean that no book is chosen.
    if (!m_selected || *m_selected < 0 || *m_selected >= books.size())
        return nullptr;
    return books[*m_selected];
}

QList<PageSpot> MyPagesScreen::_pages() const
{
    QList<PageSpot> spots;
    const BookPtr book = _book();
    if (!book)
        return spots;
    // Worked out once, since it is the same for every page.
    const QString query = searchQuery(m_search->text());
    for (const ChapterPtr& chapter : book->chapters)
        for (const PagePtr& page : chapter->pages)
            if (titlePasses(query, page->title))
                spots.append({chapter, page});
    // Spots come out in reading order, chapter by chapter, and each carries its chapter because
    // the row shows that title too.
    return spots;
}

void MyPagesScreen::redraw()
{
    const QList<BookPtr>& books = LibraryDocument::instance().books();
    m_chooserRow->setVisible(!books.isEmpty());
    {
        QStringList titles;
        for (const BookPtr& b : books)
            titles.append(b->title);
        QStringList current;
        for (int i = 0; i < m_chooser->count(); ++i)
            current.append(m_chooser->itemText(i));
        // Silences the combo box while it is refilled and its index set; the block ends before the
        // rows are built.
        const QSignalBlocker quiet(m_chooser);
        // redraw() also runs at each change of the search text, so the items are replaced only
        // when the titles differ.
        if (titles != current) {
            m_chooser->clear();
            m_chooser->addItems(titles);
        }
        // Needed even when the titles are unchanged, as the selection may have moved, and clear()
        // drops the index. The position is read only if _book() found a book; otherwise -1 leaves
        // the box without a current item.
        m_chooser->setCurrentIndex(_book() ? *m_selected : -1);
    }

    if (!_book()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("Create a book before gathering pages.")); });
        return;
    }
    const QList<PageSpot> spots = _pages();
    if (spots.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No pages match that search.")); });
        return;
    }
    // The spots are copied into the lambda because rows can be made after this method returns.
    m_rows->setRows(int(spots.size()), [this, spots](int i) { return makeEntry(spots[i]); });
}

QWidget* MyPagesScreen::makeEntry(const PageSpot& spot)
{
    // The handler doesn't own the page; once the page is freed, lock() gives null and a press does
    // nothing.
    std::weak_ptr<PageModel> weak = spot.page;
    return new PlumEntry(spot.page->title, spot.chapter->title, [this, weak] {
        // Pages always open in edit mode from here; nothing is redrawn on return.
        if (const PagePtr p = weak.lock())
            PlumRoute::fade(this, new PageEditorScreen(p, true));
    });
}

BookChooser* MyPagesScreen::chooser() const
{
    // Null for an empty library, matching the row that redraw() hides then.
    return LibraryDocument::instance().books().isEmpty() ? nullptr : m_chooser;
}

QList<PlumEntry*> MyPagesScreen::entries() const
{
    return rowsOfType<PlumEntry>(m_rows);
}

PlumMessage* MyPagesScreen::message() const
{
    return rowsOfType<PlumMessage>(m_rows).value(0);
}

} // namespace plumleaf
