#pragma once
#include "models/chapter.h"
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

// The pages of one chapter: search, open, and in edit mode create, rename and delete.
class ChapterDetailsScreen : public QWidget {
    Q_OBJECT
public:
    // `viewing` true opens the screen in view mode.
    ChapterDetailsScreen(ChapterPtr chapter, bool viewing, QWidget* parent = nullptr);

    ChapterPtr chapter() const { return m_chapter; }
    bool viewing() const { return m_viewing; }

    // Positions in the chapter's pages of those that pass the search, in the chapter's order.
    QList<int> _visible() const;
    QCoro::Task<void> createPage();
    QCoro::Task<void> renamePage(int position);
    QCoro::Task<void> deletePage(int position);
    void setViewing(bool viewing);
    void redraw();

    PlumTextField* searchField() const { return m_search; }
    PlumButton* backButton() const { return m_back; }
    PlumButton* modeButton() const { return m_mode; }
    PlumButton* createButton() const;  // null in view mode
    ClampedText* titleText() const { return m_title; }
    QLabel* wordsLine() const { return m_words; }  // the chapter's words
    QList<PlumEntry*> entries() const;
    PlumMessage* message() const;

private:
    QWidget* makeEntry(const PagePtr& page);
    int positionOf(const std::weak_ptr<PageModel>& page) const;

    ChapterPtr m_chapter;
    bool m_viewing;

    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    PlumButton* m_mode = nullptr;
    ClampedText* m_title = nullptr;
    QLabel* m_words = nullptr;
    PlumTextField* m_search = nullptr;
    RowColumn* m_rows = nullptr;
    RowReorder* m_reorder = nullptr;
    QWidget* m_createRow = nullptr;
    PlumButton* m_create = nullptr;
};
} // namespace plumleaf
