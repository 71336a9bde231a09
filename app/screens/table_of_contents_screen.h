#pragma once
#include "models/book.h"
#include <QWidget>

namespace plumleaf {
class ParchmentList;
class PlumButton;
class RowColumn;
class TapText;

// The outline of one book: its title, each chapter and under it its pages. A page title opens
// that page in the editor, in edit mode. Drawn from the book as it is when the screen opens, its
// rows made as the list is scrolled.
class TableOfContentsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TableOfContentsScreen(BookPtr book, QWidget* parent = nullptr);

    BookPtr book() const { return m_book; }
    PlumButton* backButton() const { return m_back; }
    ParchmentList* list() const { return m_list; }
    // The page titles made so far, chapter after chapter, as tap targets.
    QList<TapText*> pageLinks() const { return m_links; }
    RowColumn* rows() const { return m_rows; }  // null for a book without chapters

private:
    BookPtr m_book;
    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    RowColumn* m_rows = nullptr;
    QList<TapText*> m_links;
};
} // namespace plumleaf
