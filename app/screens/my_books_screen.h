#pragma once
#include "models/book.h"
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace plumleaf {
class ParchmentList;
class PlumButton;
class PlumEntry;
class PlumMessage;
class PlumTextField;
class RowColumn;

// Every book of the library, narrowed by a title search; rename, delete and open a book.
class MyBooksScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyBooksScreen(QWidget* parent = nullptr);

    // Positions in the library of the books that pass the search, in library order.
    QList<int> _visible() const;
    QCoro::Task<void> renameBook(int position);
    QCoro::Task<void> deleteBook(int position);
    // Works the list out again from the library and the search text.
    void redraw();

    PlumTextField* searchField() const { return m_search; }
    PlumButton* backButton() const { return m_back; }
    // The entries built so far (they are made as they scroll into view), in list order.
    QList<PlumEntry*> entries() const;
    // The message standing in for an empty list, or null while entries are shown.
    PlumMessage* message() const;
    RowColumn* rows() const { return m_rows; }

private:
    QCoro::Task<void> openBook(BookPtr book);
    QWidget* makeEntry(const BookPtr& book);

    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    PlumTextField* m_search = nullptr;
    RowColumn* m_rows = nullptr;
};
} // namespace plumleaf
