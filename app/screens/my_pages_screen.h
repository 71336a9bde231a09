#pragma once
#include "models/book.h"
#include "widgets/plum_chooser.h"
#include <QWidget>
#include <optional>

namespace plumleaf {
class ParchmentList;
class PlumButton;
class PlumEntry;
class PlumMessage;
class PlumTextField;
class RowColumn;

// One page of the flat list, with the chapter that holds it.
struct PageSpot {
    ChapterPtr chapter;
    PagePtr page;
};

// The drop-down of books: titles in Cinzel 14, semi-bold, ink, no underline, cut with an ellipsis.
class BookChooser : public PlumChooser {
    Q_OBJECT
public:
    explicit BookChooser(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The wheel scrolls the list the chooser sits in; it never changes the book.
    void wheelEvent(QWheelEvent* event) override;
};

// Every page of one book across its chapters, in book order, narrowed by a title search; a book
// chooser switches to another book. Pages open in the editor in edit mode.
class MyPagesScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyPagesScreen(BookPtr book, QWidget* parent = nullptr);

    std::optional<int> selectedBook() const { return m_selected; }
    void selectBook(int position);

    // The chosen book, when the choice still names one of the library.
    BookPtr _book() const;
    // The page spots that pass the search, chapter after chapter.
    QList<PageSpot> _pages() const;
    void redraw();

    PlumTextField* searchField() const { return m_search; }
    PlumButton* backButton() const { return m_back; }
    BookChooser* chooser() const;  // null while the library is empty
    QList<PlumEntry*> entries() const;
    PlumMessage* message() const;

private:
    QWidget* makeEntry(const PageSpot& spot);

    std::optional<int> m_selected;
    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    QWidget* m_chooserRow = nullptr;
    BookChooser* m_chooser = nullptr;
    PlumTextField* m_search = nullptr;
    RowColumn* m_rows = nullptr;
};
} // namespace plumleaf
