#include "screens/table_of_contents_screen.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/page_editor_screen.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"
#include <QVBoxLayout>
#include <memory>

namespace plumleaf {

namespace {
// A row indented from the left, with the given space above and below.
QWidget* indented(QWidget* inner, int left, int above, int below)
{
    QVBoxLayout* box = nullptr;
    QWidget* row = makeColumn(nullptr, &box);
    box->setContentsMargins(left, above, 0, below);
    box->addWidget(inner);
    return row;
}
} // namespace

TableOfContentsScreen::TableOfContentsScreen(BookPtr book, QWidget* parent)
    : QWidget(parent), m_book(std::move(book))
{
    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    // A row of its own: the list gives it the full width, so the label sits centred.
    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8);
    m_back->setSizePolicy(QSizePolicy::Expanding, m_back->sizePolicy().verticalPolicy());
    column->addWidget(m_back);
    column->addSpacing(8);
    column->addWidget(new ClampedText(m_book->title, plumTitle(22), 2));
    column->addSpacing(8);

    if (m_book->chapters.isEmpty()) {
        column->addWidget(new PlumMessage(QStringLiteral("No chapters yet.")));
    } else {
        // The outline as rows (a chapter's title, its pages or "No pages yet."), made a batch at
        // a time as the list is scrolled: a book of hundreds of pages opens at once.
        struct Line {
            ChapterPtr chapter;  // set for a chapter's title
            PagePtr page;        // set for a page; neither: the chapter has no pages
        };
        auto lines = std::make_shared<QList<Line>>();
        for (const ChapterPtr& chapter : m_book->chapters) {
            lines->append({chapter, nullptr});
            if (chapter->pages.isEmpty())
                lines->append({nullptr, nullptr});
            for (const PagePtr& page : chapter->pages)
                lines->append({nullptr, page});
        }
        m_rows = new RowColumn;
        column->addWidget(m_rows);
        m_rows->setRows(int(lines->size()), [this, lines](int i) -> QWidget* {
            const Line& line = lines->at(i);
            if (line.chapter)
                return indented(new ClampedText(line.chapter->title, plumTitle(18), 2), 0, i > 0 ? 10 : 0, 6);
            if (!line.page)
                return indented(new ClampedText(QStringLiteral("No pages yet."), plumBody(14), 1, 1.45), 12, 0, 10);
            QFont pageFont = plumBody(16);
            pageFont.setUnderline(true);
            std::weak_ptr<PageModel> weak = line.page;
            auto* link = new TapText(line.page->title, pageFont, 2, 1.45, [this, weak] {
                if (const PagePtr p = weak.lock())
                    PlumRoute::fade(this, new PageEditorScreen(p, true));
            });
            m_links.append(link);
            return indented(link, 12, 4, 4 + 4);
        });
    }
    column->addStretch(1);
    mountOnBackdrop(this, Backdrops::createBook, m_list, content, m_rows);
}

} // namespace plumleaf
