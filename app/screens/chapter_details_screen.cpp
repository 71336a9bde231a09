/*
 * Shows one chapter's pages as a searchable list and, in edit mode, lets the user create, rename,
 * delete and reorder them. Edits go to LibraryDocument rather than to the widgets; its
 * chapterChanged and pageChanged signals lead back to redraw(), which rewrites the labels and
 * replaces the rows. Rows are numbered as shown, so a move is translated through _visible() into
 * positions in the chapter. The page actions are coroutines that can outlast the screen while a
 * prompt is open, so they check a QPointer to it after waiting.
 */
#include "screens/chapter_details_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/leave_when_removed.h"
#include "screens/row_reorder.h"
#include "screens/page_editor_screen.h"
#include "services/settings_service.h"
#include "services/word_count.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"
#include "widgets/plum_prompt.h"
#include "widgets/plum_text_field.h"
#include "widgets/undo_controls.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace plumleaf {

ChapterDetailsScreen::ChapterDetailsScreen(ChapterPtr chapter, bool viewing, QWidget* parent)
    : QWidget(parent), m_chapter(std::move(chapter)), m_viewing(viewing)
{
    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(6, 6, buttons);
    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8);
    // The label stays empty here because redraw() sets it from m_viewing.
    m_mode = new PlumButton(QString(), [this] { setViewing(!m_viewing); }, false, 15, 8);
    flow->addWidget(m_back);
    flow->addWidget(m_mode);
    column->addWidget(buttons);
    column->addSpacing(8);

    m_title = new ClampedText(QString(), plumTitle(20), 2);
    // The chapter's words at the right of its title's first line.
    auto* titleRow = new QWidget;
    auto* titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(12);
    m_words = quietLabel(plumBody(14));
    // The top inset lowers the smaller text towards the title's first line.
    m_words->setContentsMargins(0, 5, 0, 0);
    titleLine->addWidget(m_title, 1);
    titleLine->addWidget(m_words, 0, Qt::AlignRight | Qt::AlignTop);
    column->addWidget(titleRow);
    column->addSpacing(6);

    m_search = new PlumTextField(QStringLiteral("Search pages"));
    m_search->setTextFont(plumBody(14));
    connect(m_search, &PlumTextField::textChanged, this, &ChapterDetailsScreen::redraw);
    column->addWidget(m_search);
    column->addSpacing(6);

    m_rows = new RowColumn;
    column->addWidget(m_rows);

    // The button sits in its own column so that hiding the column in view mode also hides the 6 px
    // gap above it.
    m_createRow = makeColumn(nullptr, nullptr);
    m_createRow->layout()->setContentsMargins(0, 6, 0, 0);
    m_create = new PlumButton(QStringLiteral("Create Page"), [this] { createPage(); }, true, 15, 8);
    m_createRow->layout()->addWidget(m_create);
    column->addWidget(m_createRow);
    column->addStretch(1);

    mountOnBackdrop(this, Backdrops::createBook, m_list, content, m_rows);
    // In edit mode rows move by drag and by Alt+Up / Alt+Down; positions are those shown.
    m_reorder = new RowReorder(m_rows, [this](int from, int to) {
        // With a search showing chapter positions 1 and 4, dragging the second row above the first
        // gives from 1, to 0, and becomes movePage(4, 1).
        const QList<int> shown = _visible();
        if (from < shown.size() && to < shown.size())
            LibraryDocument::instance().movePage(m_chapter, shown[from], shown[to]);
    }, this);
    const LibraryDocument& doc = LibraryDocument::instance();
    leaveWhenRemoved(this, [this] { return LibraryDocument::instance().contains(m_chapter.get()); });
    // The signal also reports other chapters, hence the pointer comparison. Passing `this` as
    // context ends the connection with the screen.
    connect(&doc, &LibraryDocument::chapterChanged, this, [this](const Chapter* chapter) {
        if (chapter == m_chapter.get())
            redraw();
    });
    // The signal names only the page, so this chapter's pages are looked through; the return stops
    // at the first match, giving one redraw.
    connect(&doc, &LibraryDocument::pageChanged, this, [this](const PageModel* page) {
        for (const PagePtr& p : m_chapter->pages)
            if (p.get() == page)
                return redraw();
    });
    // Comes last because redraw() uses the widgets made above, and its row factory uses m_reorder.
    redraw();
}

QList<int> ChapterDetailsScreen::_visible() const
{
    return passingPositions(m_search->text(), m_chapter->pages, [](const PagePtr& p) { return p->title; });
}

// Action buttons and drag handling are given to a row when it is made, so a change of mode has to
// rebuild the rows.
void ChapterDetailsScreen::setViewing(bool viewing)
{
    m_viewing = viewing;
    redraw();
}

void ChapterDetailsScreen::redraw()
{
    m_mode->setLabel(m_viewing ? QStringLiteral("Edit Mode") : QStringLiteral("View Mode"));
    m_title->setText(m_chapter->title);
    m_words->setText(wordsText(chapterWords(*m_chapter)));
    m_createRow->setVisible(!m_viewing);

    // Tested before the search, since an empty chapter would otherwise be reported as a search
    // without matches.
    if (m_chapter->pages.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No pages yet.")); });
        return;
    }
    const QList<int> visible = _visible();
    if (visible.isEmpty()) {
        m_rows->setRows(1, [](int) { return new PlumMessage(QStringLiteral("No pages match that search.")); });
        return;
    }
    // The factory keeps its own list of shared pointers, so rows made later while scrolling match
    // the count given to setRows even if the chapter has changed meanwhile.
    QList<PagePtr> shown;
    for (int position : visible)
        shown.append(m_chapter->pages[position]);
    m_rows->setRows(int(shown.size()), [this, shown](int i) {
        QWidget* row = makeEntry(shown[i]);
        // The row is registered under its shown position i, which the move callback translates.
        if (!m_viewing)
            m_reorder->attach(row, i);
        return row;
    });
}

// Finds where the page stands now, or -1 when it no longer exists or has left this chapter.
int ChapterDetailsScreen::positionOf(const std::weak_ptr<PageModel>& page) const
{
    const PagePtr p = page.lock();
    return p ? int(m_chapter->pages.indexOf(p)) : -1;
}

QWidget* ChapterDetailsScreen::makeEntry(const PagePtr& page)
{
    // The click handlers hold the page weakly and look up its position when pressed, so they reach
    // the right page even after others have moved, and do not keep it alive themselves.
    std::weak_ptr<PageModel> weak = page;
    QList<QWidget*> actions;
    if (!m_viewing) {
        actions.append(new PlumIconButton(PlumIcon::Edit, [this, weak] {
            if (const int p = positionOf(weak); p >= 0)
                renamePage(p);
        }, QStringLiteral("Rename")));
        actions.append(new PlumIconButton(PlumIcon::Delete, [this, weak] {
            if (const int p = positionOf(weak); p >= 0)
                deletePage(p);
        }, QStringLiteral("Delete")));
    }
    auto* entry = new PlumEntry(page->title, QString(), [this, weak] {
        // Returning from the editor changes nothing here, so the route is not awaited.
        if (const PagePtr p = weak.lock())
            PlumRoute::fade(this, new PageEditorScreen(p, !m_viewing));
    }, actions);
    entry->setNote(wordsText(pageWords(page)));
    return entry;
}

QCoro::Task<void> ChapterDetailsScreen::createPage()
{
    QPointer<ChapterDetailsScreen> self(this);
    const std::optional<QString> answer =
        co_await askForText(this, QStringLiteral("Page Title"), QStringLiteral("Create Page"));
    // `self` is tested first: once the screen is gone, m_chapter may not be touched. A cancelled
    // prompt or an empty title creates nothing.
    if (!self || !answer || answer->isEmpty())
        co_return;
    LibraryDocument::instance().createPage(m_chapter, *answer);
}

QCoro::Task<void> ChapterDetailsScreen::renamePage(int position)
{
    if (position < 0 || position >= m_chapter->pages.size())
        co_return;
    QPointer<ChapterDetailsScreen> self(this);
    // The page is taken before the prompt opens, because its position may shift while the user
    // types.
    const PagePtr page = m_chapter->pages[position];
    const std::optional<QString> answer =
        co_await askForText(this, QStringLiteral("Page Title"), QStringLiteral("Rename Page"), page->title);
    if (!self || !answer || answer->isEmpty())
        co_return;
    LibraryDocument::instance().renamePage(page, *answer);
}

QCoro::Task<void> ChapterDetailsScreen::deletePage(int position)
{
    if (position < 0 || position >= m_chapter->pages.size())
        co_return;
    QPointer<ChapterDetailsScreen> self(this);
    const PagePtr page = m_chapter->pages[position];
    // With confirmation switched off nothing is awaited and the deletion goes straight through.
    if (PlumSettings::instance().confirmDeletes) {
        const bool yes = co_await confirmPlumAction(this, QStringLiteral("Delete \"%1\"?").arg(page->title),
                                                    QStringLiteral("Delete Page"));
        if (!yes || !self)
            co_return;
    }
    // Two pages may share a title; removing the record itself keeps the right one.
    LibraryDocument::instance().deletePage(m_chapter, page);
    // The local shared pointer keeps the title readable after the page has left the chapter.
    offerUndo(this, QStringLiteral("\"%1\" deleted.").arg(page->title));
}

PlumButton* ChapterDetailsScreen::createButton() const
{
    // The button exists in both modes and is merely hidden in view mode.
    return m_viewing ? nullptr : m_create;
}

QList<PlumEntry*> ChapterDetailsScreen::entries() const
{
    return rowsOfType<PlumEntry>(m_rows);
}

PlumMessage* ChapterDetailsScreen::message() const
{
    // value(0) gives null when the rows are page entries rather than a message.
    return rowsOfType<PlumMessage>(m_rows).value(0);
}

} // namespace plumleaf
