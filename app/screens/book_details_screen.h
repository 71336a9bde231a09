#pragma once
#include "models/book.h"
#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

namespace plumleaf {
class ClampedText;
class ParchmentList;
class PlumButton;
class PlumEntry;
class PlumMessage;
class PlumTextField;
class RowColumn;
class RowReorder;

// One book: its title, author and description, its chapters (search, create, rename, delete,
// open), the table of contents, its pages, and the export as a PDF. Opens in edit mode.
class BookDetailsScreen : public QWidget {
    Q_OBJECT
public:
    explicit BookDetailsScreen(BookPtr book, QWidget* parent = nullptr);

    BookPtr book() const { return m_book; }
    bool viewing() const { return m_viewing; }
    bool exporting() const { return m_exporting; }

    // Positions in the book's chapters of those that pass the search, in the book's order.
    QList<int> _visible() const;
    QCoro::Task<void> createChapter();
    QCoro::Task<void> renameChapter(int position);
    QCoro::Task<void> deleteChapter(int position);
    QCoro::Task<void> exportPdf();
    void setViewing(bool viewing);
    void redraw();

    PlumTextField* searchField() const { return m_search; }
    PlumButton* backButton() const { return m_back; }
    PlumButton* modeButton() const { return m_mode; }
    PlumButton* exportButton() const { return m_export; }
    PlumButton* contentsButton() const { return m_contents; }
    PlumButton* pagesButton() const { return m_pages; }
    PlumButton* findButton() const { return m_find; }
    QLabel* wordsLine() const { return m_words; }  // the book's words
    // Null in view mode.
    PlumButton* createButton() const;
    ClampedText* titleText() const { return m_title; }
    ClampedText* authorText() const { return m_author; }
    // Null when the description is blank.
    ClampedText* descriptionText() const;
    QList<PlumEntry*> entries() const;
    PlumMessage* message() const;

private:
    QWidget* makeEntry(const ChapterPtr& chapter);
    int positionOf(const std::weak_ptr<Chapter>& chapter) const;
    void showExportState();
    void recount();  // the book's words and each listed chapter's
    void openFind();

    BookPtr m_book;
    bool m_viewing = false;
    bool m_exporting = false;

    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    PlumButton* m_mode = nullptr;
    PlumButton* m_export = nullptr;
    PlumButton* m_contents = nullptr;
    PlumButton* m_pages = nullptr;
    PlumButton* m_find = nullptr;
    QLabel* m_words = nullptr;
    QList<std::weak_ptr<Chapter>> m_shown;  // the chapter of each row, in order
    ClampedText* m_title = nullptr;
    ClampedText* m_author = nullptr;
    ClampedText* m_description = nullptr;
    PlumTextField* m_search = nullptr;
    RowColumn* m_rows = nullptr;
    RowReorder* m_reorder = nullptr;
    QWidget* m_createRow = nullptr;
    PlumButton* m_create = nullptr;
};
} // namespace plumleaf
