#pragma once
#include "models/book.h"
#include "services/text_search.h"
#include "widgets/plum_button.h"
#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QTextLayout;

namespace plumleaf {
class ParchmentList;
class PlumTextField;
class RowColumn;

// One place where the search text was found: the page's title, its chapter, and a snippet of
// the text around it with the found words marked. A button: Enter, Space or a click opens it.
class FoundPlace : public PlumPressable {
    Q_OBJECT
public:
    FoundPlace(const QString& page, const QString& chapter, Snippet snippet, std::function<void()> onOpen,
               QWidget* parent = nullptr);
    QString pageTitle() const { return m_page; }
    QString chapterTitle() const { return m_chapter; }
    const Snippet& snippet() const { return m_snippet; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The snippet laid out at a width: layouts ask for the same few widths again and again.
    const QTextLayout& snippetAt(int width) const;
    QString m_page, m_chapter;
    Snippet m_snippet;
    mutable QHash<int, std::shared_ptr<QTextLayout>> m_laidOut;
};

// "Find in Book": a search through the text of every page of one book, as the user types. Each
// place found is listed in book order; opening one shows its page with the found words selected.
class FindInBookScreen : public QWidget {
    Q_OBJECT
public:
    // `viewing` true opens the pages in view mode.
    FindInBookScreen(BookPtr book, bool viewing, QWidget* parent = nullptr);

    BookPtr book() const { return m_book; }
    PlumTextField* searchField() const { return m_search; }
    PlumButton* backButton() const { return m_back; }
    QLabel* summary() const { return m_summary; }  // how many places, or why none
    const BookFindings& hits() const { return m_hits; }
    QList<FoundPlace*> places() const;  // the rows made so far, in order
    void openHit(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void search();
    void bookEdited();

    BookPtr m_book;
    bool m_viewing;
    std::optional<BookTextIndex> m_index;  // made at the first search after each change
    BookFindings m_hits;
    bool m_stale = false;  // the book changed while another screen covered this one
    int m_opened = -1;     // the row last opened

    ParchmentList* m_list = nullptr;
    PlumButton* m_back = nullptr;
    PlumTextField* m_search = nullptr;
    QLabel* m_summary = nullptr;
    RowColumn* m_rows = nullptr;
};

} // namespace plumleaf
