// Chapter details, My Pages and the table of contents: page search, page actions, modes, and
// which page the editor opens with, in which mode.
#include "books_test_kit.h"
#include "screens/book_screen_parts.h"
#include "screens/chapter_details_screen.h"
#include "screens/my_pages_screen.h"
#include "screens/page_editor_screen.h"
#include "screens/table_of_contents_screen.h"
#include "theme/plum_theme.h"
#include <QScrollBar>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Pages whose writing is their own title, so the editor shows which page it opened.
BookPtr bookWithWriting(const QString& title, const QList<ChapterSketch>& chapters)
{
    // The writing becomes chapter and page title joined by a slash, such as "Shore/Sand", so pages
    // with the same title in different chapters can still be told apart.
    BookPtr book = makeBook(title, {}, chapters);
    for (const ChapterPtr& c : book->chapters)
        for (const PagePtr& p : c->pages)
            p->content = c->title + "/" + p->title;
    return book;
}

// Gives the chapter's own order, including pages that the screen's search hides.
QStringList pageTitles(const ChapterPtr& chapter)
{
    QStringList out;
    for (const PagePtr& p : chapter->pages)
        out.append(p->title);
    return out;
}

QStringList subtitlesOf(const QList<PlumEntry*>& entries)
{
    QStringList out;
    for (PlumEntry* e : entries)
        out.append(e->subtitle());
    return out;
}

// Clears the field before typing, so each text is a whole search and not an addition to the last
// one.
void typeInto(PlumTextField* field, const QString& text)
{
    field->setText(QString());
    typeText(field->lineEdit(), text);
}

// The editor on top of the stage: its page's writing and whether it is in edit mode.
std::optional<std::pair<QString, bool>> editorOnTop(Stage& stage)
{
    // Another screen on top gives no value, so comparing the result with an expected pair fails
    // the check instead of dereferencing null.
    auto* editor = qobject_cast<PageEditorScreen*>(stage.top());
    if (!editor)
        return std::nullopt;
    return std::make_pair(editor->workingCopy(), !editor->readOnly());
}
} // namespace

// ---- Chapter details ---------------------------------------------------------------------------

TEST(BooksChapterDetails, PageSearchAndItsMessages)
{
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Dawn at Sea", "Night"}}, {"Empty"}})});
    // The second argument chooses view mode; false opens the chapter for editing.
    ChapterDetailsScreen screen(BookService::books()[0]->chapters[0], false);
    const QList<std::pair<QString, QStringList>> cases = {
        {"", {"Dawn at Sea", "Night"}},
        {"   ", {"Dawn at Sea", "Night"}},
        {" SEA ", {"Dawn at Sea"}},
        {"x", {}},
    };
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed.toStdString());
        typeInto(screen.searchField(), typed);
        EXPECT_EQ(titlesOf(screen.entries()), shown);
        // An empty expectation stands for the no-match message, and the ASSERT keeps a missing
        // message from being dereferenced.
        if (shown.isEmpty()) {
            ASSERT_NE(screen.message(), nullptr);
            EXPECT_EQ(screen.message()->text(), "No pages match that search.");
        }
    }

    // A chapter without pages gives its own message even under a search, and the typed text stays
    // in the field.
    ChapterDetailsScreen empty(BookService::books()[0]->chapters[1], false);
    typeInto(empty.searchField(), "sea");
    ASSERT_NE(empty.message(), nullptr);
    EXPECT_EQ(empty.message()->text(), "No pages yet.");
    EXPECT_EQ(empty.searchField()->text(), "sea");
}

TEST(BooksChapterDetails, ActionsOnAFilteredListActOnTheChapterPosition)
{
    // Two pages share a title; the search lists positions 1, 2 and 3.
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Night", "Sea", "Sea", "Sea glass"}}})}, false);
    const ChapterPtr chapter = BookService::books()[0]->chapters[0];
    // Kept so that the test can later tell a page renamed in place from one replaced by a new
    // object.
    const PagePtr third = chapter->pages[2];
    ChapterDetailsScreen screen(chapter, false);
    showScreen(screen);
    typeInto(screen.searchField(), "sea");
    // Night is hidden at position 0, so listed index 1 is chapter position 2. Looking the page up
    // by title would find the first "Sea" at position 1 instead.
    ASSERT_EQ(titlesOf(screen.entries()), QStringList({"Sea", "Sea", "Sea glass"}));

    qobject_cast<PlumIconButton*>(screen.entries()[1]->actions()[0])->click();
    const DialogSeen seen = answerDialog(saveText("Shore"));
    EXPECT_EQ(seen.title, "Rename Page");
    EXPECT_EQ(seen.fieldLabel, "Page Title");
    // The click leaves no task to finish, so the saved text shows when the rename is through.
    ASSERT_TRUE(waitUntil([] { return storedLibrary().value_or("").contains("Shore"); }));
    EXPECT_EQ(pageTitles(chapter), QStringList({"Night", "Sea", "Shore", "Sea glass"}));
    EXPECT_EQ(chapter->pages[2], third);  // renamed in place
    // "Shore" does not contain "sea" and leaves the list. Entry 1 is now "Sea glass" at chapter
    // position 3, the page deleted next.
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Sea", "Sea glass"}));

    qobject_cast<PlumIconButton*>(screen.entries()[1]->actions()[1])->click();  // off: no dialog
    EXPECT_EQ(openPlumPrompt(), nullptr);
    EXPECT_EQ(pageTitles(chapter), QStringList({"Night", "Sea", "Shore"}));

    // Created pages go to the end; blanks create nothing; the list follows the search.
    for (const QString& answer : {QStringLiteral("Open sea"), QStringLiteral("   "), QStringLiteral("Reef")}) {
        // Start, answer, finish: the task is suspended on its dialog, so finishing it before the
        // answer would leave it waiting.
        auto task = screen.createPage();
        const DialogSeen asked = answerDialog(saveText(answer));
        EXPECT_EQ(asked.title, "Create Page");
        finish(task);
    }
    EXPECT_EQ(pageTitles(chapter), QStringList({"Night", "Sea", "Shore", "Open sea", "Reef"}));
    // The search is still "sea", so of the two new pages just "Open sea" is listed, while "Reef"
    // exists in the chapter unseen.
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Sea", "Open sea"}));
    // Position 3 is "Open sea"; a newly created page has neither writing nor media.
    EXPECT_TRUE(chapter->pages[3]->content.isEmpty() && chapter->pages[3]->media.isEmpty());

    // Confirm on: dismissed keeps the page, Delete removes it.
    PlumSettings::instance().confirmDeletes = true;
    // The dismissed round has to come first, since the second one really removes the page.
    for (const auto& [answer, left] : QList<std::pair<Answer, QStringList>>{
             {clickOutside(), {"Night", "Sea", "Shore", "Open sea", "Reef"}},
             {pressDelete(), {"Night", "Shore", "Open sea", "Reef"}}}) {
        // Takes the position in the chapter, not in the list: position 1 is "Sea", whereas listed
        // index 1 would be "Open sea". The question's text confirms which page was meant.
        auto task = screen.deletePage(1);
        const DialogSeen asked = answerDialog(answer);
        EXPECT_EQ(asked.title, "Delete Page");
        EXPECT_EQ(asked.message, "Delete \"Sea\"?");
        finish(task);
        EXPECT_EQ(pageTitles(chapter), left);
    }
}

// Starts in view mode, opens a page, switches to edit mode under a search and opens another, so
// the editor's mode can be compared for both.
TEST(BooksChapterDetails, ModesDecideActionsAndTheEditorMode)
{
    freshLibrary({bookWithWriting("Dawn", {{"Tide", {"Foam", "Spray"}}})});
    Stage stage(new QWidget);
    auto* screen = new ChapterDetailsScreen(BookService::books()[0]->chapters[0], true);
    stage.push(screen);

    EXPECT_EQ(screen->modeButton()->label(), "Edit Mode");
    EXPECT_EQ(screen->createButton(), nullptr);
    // Looks through the visible buttons by label as well, in case one exists apart from the
    // accessor.
    EXPECT_FALSE(buttonLabelled(screen, "Create Page"));
    for (PlumEntry* e : screen->entries())
        EXPECT_TRUE(e->actions().isEmpty());
    screen->entries()[1]->tap();
    // The false means that the editor is read-only, taken over from the chapter's view mode.
    EXPECT_EQ(editorOnTop(stage), std::make_pair(QStringLiteral("Tide/Spray"), false));
    stage.back();

    // Typed before the mode switch, so that rebuilding the screen for the other mode has a search
    // to lose.
    typeInto(screen->searchField(), "foam");
    screen->modeButton()->click();
    EXPECT_EQ(screen->modeButton()->label(), "View Mode");
    EXPECT_EQ(screen->searchField()->text(), "foam");  // switching modes keeps the search
    ASSERT_NE(screen->createButton(), nullptr);
    EXPECT_TRUE(screen->createButton()->isVisibleTo(screen));
    ASSERT_EQ(screen->entries().size(), 1);
    // The two actions are rename and delete, which view mode left out.
    EXPECT_EQ(screen->entries()[0]->actions().size(), 2);
    screen->entries()[0]->tap();
    EXPECT_EQ(editorOnTop(stage), std::make_pair(QStringLiteral("Tide/Foam"), true));
    stage.back();
    EXPECT_EQ(stage.top(), screen);
}

// ---- My Pages ----------------------------------------------------------------------------------

TEST(BooksMyPages, GathersPagesInBookOrderAndSearchesPageTitlesOnly)
{
    // Dawn has two pages called "Foam" in different chapters and Dusk has "FOAMY", so a search can
    // show both twins and a leak from another book. Blank has a chapter but no pages.
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Foam", "Night sea"}}, {"Empty"}, {"Shore", {"Foam", "Sand"}}}),
                  makeBook("Dusk", "", {{"Harbour", {"Lantern", "FOAMY"}}}), makeBook("Blank", "", {{"Only"}})});
    // Puts "about" in a page's writing and in no title, so the last search below finds nothing
    // unless the writing is searched too.
    BookService::books()[0]->chapters[0]->pages[1]->content = "a page about sand";
    MyPagesScreen screen(BookService::books()[0]);
    ASSERT_NE(screen.chooser(), nullptr);
    EXPECT_EQ(screen.chooser()->count(), 3);
    EXPECT_EQ(screen.chooser()->currentText(), "Dawn");

    struct Case {
        const char* name;
        QString typed;
        QStringList titles, chapters;
    };
    // " FOAM" lists both twins from Dawn, told apart by their second lines Tide and Shore; "FOAMY"
    // stays out because Dusk is not chosen. "shore" matches a chapter title alone and finds
    // nothing.
    const QList<Case> cases = {
        {"everything", "", {"Foam", "Night sea", "Foam", "Sand"}, {"Tide", "Tide", "Shore", "Shore"}},
        {"blanks", "  ", {"Foam", "Night sea", "Foam", "Sand"}, {"Tide", "Tide", "Shore", "Shore"}},
        {"capitals, twins told apart by chapter", " FOAM", {"Foam", "Foam"}, {"Tide", "Shore"}},
        {"chapter title only", "shore", {}, {}},
        {"page text only", "about", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typeInto(screen.searchField(), c.typed);
        EXPECT_EQ(titlesOf(screen.entries()), c.titles);
        EXPECT_EQ(subtitlesOf(screen.entries()), c.chapters);
        if (c.titles.isEmpty()) {
            ASSERT_NE(screen.message(), nullptr);
            EXPECT_EQ(screen.message()->text(), "No pages match that search.");
        }
    }

    // Another book keeps the search; a book without pages says so without a search.
    typeInto(screen.searchField(), "foam");
    // Emits the chooser's signal by hand, so the switch takes the path of a user's choice. With
    // "foam" kept, Dusk shows its one matching page.
    screen.chooser()->activated(1);
    EXPECT_EQ(screen.searchField()->text(), "foam");
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"FOAMY"}));
    typeInto(screen.searchField(), "");
    screen.selectBook(2);
    ASSERT_NE(screen.message(), nullptr);
    EXPECT_EQ(screen.message()->text(), "No pages match that search.");
}

TEST(BooksMyPages, FirstBookChoiceAndEmptyLibrary)
{
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Foam"}}}), makeBook("Dusk")});
    // This book was never added to the library, so the screen falls back to the library's first
    // book instead of showing the one it was given.
    MyPagesScreen notInLibrary(makeBook("Elsewhere"));
    EXPECT_EQ(notInLibrary.selectedBook(), 0);
    EXPECT_EQ(titlesOf(notInLibrary.entries()), QStringList({"Foam"}));

    freshLibrary({});
    MyPagesScreen none(makeBook("Elsewhere"));
    // With no books there is no position to choose, so the selection is empty rather than 0, and
    // the chooser is not made at all.
    EXPECT_EQ(none.selectedBook(), std::nullopt);
    EXPECT_EQ(none.chooser(), nullptr);
    ASSERT_NE(none.message(), nullptr);
    EXPECT_EQ(none.message()->text(), "Create a book before gathering pages.");
}

TEST(BooksMyPages, PagesOpenInEditMode)
{
    freshLibrary({bookWithWriting("Dawn", {{"Tide", {"Foam"}}, {"Shore", {"Sand", "Shell"}}})});
    Stage stage(new QWidget);
    auto* screen = new MyPagesScreen(BookService::books()[0]);
    stage.push(screen);
    // Entries run on across chapters: Foam is 0, Sand 1 and Shell 2, so index 2 belongs to the
    // second chapter.
    screen->entries()[2]->tap();
    EXPECT_EQ(editorOnTop(stage), std::make_pair(QStringLiteral("Shore/Shell"), true));
    stage.back();
    EXPECT_EQ(stage.top(), screen);
}

// ---- Table of contents -------------------------------------------------------------------------

TEST(BooksTableOfContents, OutlineAndItsMessages)
{
    // The second book has a chapter without pages followed by one with an untitled page, which
    // must still take its own line, as an empty text.
    const QList<std::pair<BookPtr, QStringList>> cases = {
        {makeBook("Dawn"), {"Dawn", "No chapters yet."}},
        {makeBook("Dusk", "", {{"Tide"}, {"Shore", {"Sand", ""}}}),
         {"Dusk", "Tide", "No pages yet.", "Shore", "Sand", ""}},
    };
    for (const auto& [book, outline] : cases) {
        SCOPED_TRACE(book->title.toStdString());
        TableOfContentsScreen screen(book);
        QStringList shown;
        // findChildren visits the widget tree in child order, so the collected texts also check
        // the sequence of titles and messages, not just their presence.
        for (QWidget* w : screen.findChildren<QWidget*>()) {
            if (auto* t = qobject_cast<ClampedText*>(w))
                shown.append(t->text());
            else if (auto* m = qobject_cast<PlumMessage*>(w))
                shown.append(m->text());
        }
        EXPECT_EQ(shown, outline);
        // The first book has no pages, so this loop has nothing to check there; the second
        // supplies the links.
        for (TapText* link : screen.pageLinks()) {
            EXPECT_TRUE(link->font().underline());
            EXPECT_EQ(link->maxLines(), 2);
        }
    }
}

TEST(BooksTableOfContents, ABookOfHundredsOfPagesOpensWithAFewRowsAndGrowsAsItIsScrolled)
{
    QStringList pages;
    for (int i = 1; i <= 400; ++i)
        pages << QStringLiteral("Page %1").arg(i);
    freshLibrary({makeBook("Saga", "", {{"Long", pages}})});
    Stage stage(new QWidget);
    auto* screen = new TableOfContentsScreen(BookService::books()[0]);
    stage.push(screen);
    ASSERT_NE(screen->rows(), nullptr);
    // One row for the chapter title and 400 for its pages. The row count covers the whole book
    // even while few of the rows have widgets.
    EXPECT_EQ(screen->rows()->rowCount(), 401);
    const qsizetype first = screen->pageLinks().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);  // a few screens' worth, not the whole book
    // Scrolled to the end, the list makes more rows, in order.
    QScrollBar* bar = screen->list()->verticalScrollBar();
    // Scrolls again on each try, because the end moves down as rows are added. Passing one batch
    // beyond the first count means that the growth goes on after a single step.
    EXPECT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return screen->pageLinks().size() > first + RowColumn::batch;
    }, 30000)) << screen->pageLinks().size() << " links";
    // Fetched anew, since the list has grown since the first count. However many links exist by
    // now, the one at index i must be page i + 1, with no gaps or repeats.
    const QList<TapText*> links = screen->pageLinks();
    for (qsizetype i = 0; i < links.size(); ++i)
        ASSERT_EQ(links[i]->text(), QStringLiteral("Page %1").arg(i + 1));
}

TEST(BooksTableOfContents, APageTitleOpensExactlyThatPageInEditMode)
{
    // Chapter Two has no pages and so adds no link. The four links are a, b, c and d, which puts c
    // at index 2 although it is at index 1 in its own chapter.
    freshLibrary({bookWithWriting("Dawn", {{"One", {"a"}}, {"Two"}, {"Three", {"b", "c", "d"}}})});
    Stage stage(new QWidget);
    auto* screen = new TableOfContentsScreen(BookService::books()[0]);
    stage.push(screen);
    ASSERT_EQ(screen->pageLinks().size(), 4);
    // A real mouse click on the link, so the test covers its handling of the press and not just
    // the opening that follows.
    QTest::mouseClick(screen->pageLinks()[2], Qt::LeftButton);
    EXPECT_EQ(editorOnTop(stage), std::make_pair(QStringLiteral("Three/c"), true));
    stage.back();
    EXPECT_EQ(stage.top(), screen);
}
