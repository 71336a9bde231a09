// Word counts on the book screens and in the page editor, and "Find in Book": places found as the
// user types, each opening its page with the found words selected and in view.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/book_details_screen.h"
#include "screens/chapter_details_screen.h"
#include "screens/find_in_book_screen.h"
#include "screens/page_editor_screen.h"
#include "services/word_count.h"
#include "widgets/art_backdrop.h"
#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {

// Opens the book, chapter, page and search screens over a small book of two chapters, types and
// clicks as a user would, and reads back counts, listed places and selections. Pages are changed
// either in the editor or through LibraryDocument, and the screens already open have to follow.
// The long page's share of a total comes from countWords, while the short pages' counts are
// written out, so changing the fixture's texts means changing those numbers too.
PagePtr page(const QString& title, const QString& text)
{
    return std::make_shared<PageModel>(title, text);
}

// The notes come in row order, so a test can compare the counts of all rows at once.
QStringList notesOf(const QList<PlumEntry*>& entries)
{
    QStringList out;
    for (PlumEntry* e : entries)
        out << e->note();
    return out;
}

// "page / chapter / snippet with [the mark]" for each place listed.
QStringList placesShown(FindInBookScreen* screen)
{
    QStringList out;
    for (FoundPlace* place : screen->places()) {
        const Snippet& s = place->snippet();
        QString marked = s.text;
        // The closing bracket goes in first, because inserting the opening one would shift the end
        // of the mark. With a start of 3 and a length of 5, "An OWL'S nest" gets "]" at 8 and then
        // "[" at 3, giving "An [OWL'S] nest".
        marked.insert(s.mark.start + s.mark.length, QLatin1Char(']'));
        marked.insert(s.mark.start, QLatin1Char('['));
        out << place->pageTitle() + QStringLiteral(" / ") + place->chapterTitle() + QStringLiteral(" / ") + marked;
    }
    return out;
}

// Does not clear the field, so a second call adds to what is there. Tests that need a fresh search
// use setText().
void typeInto(PlumTextField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    typeText(field->lineEdit(), text);
}

// The selection's end (the caret) lies inside the text panel's visible part.
bool caretInSight(PageEditorScreen* editor)
{
    QTextEdit* edit = editor->writing();
    ParchmentList* panel = editor->textPanel();
    const QRect caret = edit->cursorRect();
    // The panel does the scrolling, while the caret's rectangle is in the coordinates of the
    // editor inside it. It has to be mapped into the panel's viewport before it can be compared
    // with the visible part.
    const QRect inPanel(edit->viewport()->mapTo(panel->viewport(), caret.topLeft()), caret.size());
    // The whole caret must lie inside; one cut off at the edge does not count as in sight.
    return panel->viewport()->rect().contains(inPanel);
}

// The tests address pages by index: woods holds "The Long Road" and "The Brook", hill holds "The
// Top". The two short pages count 2 and 5 words.
class WritersAidsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        ScriptedPlatform::install(tmp.filePath(QStringLiteral("docs")));
        // A long first page: what is found at its end lies far below the panel's first screen.
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("The road went on past the mill and the meadow, line %1.\n").arg(i);
        // The page has a curly apostrophe while the searches type a straight one, so a match
        // depends on the two being treated alike.
        longText += QStringLiteral("At last the Owl\u2019s lantern glowed.");
        woods = std::make_shared<Chapter>(QStringLiteral("Into the Woods"),
                                          QList<PagePtr>{page(QStringLiteral("The Long Road"), longText),
                                                         page(QStringLiteral("The Brook"), QStringLiteral("Snow fell."))});
        // Capitals, a straight apostrophe and an accented letter on one page, so that a search has
        // to look past case and accents to find both words.
        hill = std::make_shared<Chapter>(QStringLiteral("Up the Hill"),
                                         QList<PagePtr>{page(QStringLiteral("The Top"), QStringLiteral("An OWL'S nest, an \u00f3wl."))});
        book = makeBook(QStringLiteral("The Lantern Fox"), QStringLiteral("Ada Moss"));
        book->chapters = {woods, hill};
        freshLibrary({book});
    }
    void TearDown() override
    {
        QCoro::waitFor(LibraryDocument::instance().flush());
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        clearPlumMessagesForTesting();
    }

    QTemporaryDir tmp;
    BookPtr book;
    // These are the same chapter objects as in the book, so a page reached through them is the one
    // the screens show.
    ChapterPtr woods, hill;
};

} // namespace

TEST_F(WritersAidsTest, PageEditorCountsWordsAndCharactersAsTheWriterTypes)
{
    const PagePtr brook = woods->pages[1];
    Stage stage(new PageEditorScreen(brook, true));
    auto* editor = static_cast<PageEditorScreen*>(stage.root);
    // Spaces and punctuation count as characters: "Snow fell." is 4 + 1 + 5 = 10.
    EXPECT_EQ(editor->countsLine()->text(), QStringLiteral("2 words \u00b7 10 characters"));
    EXPECT_TRUE(editor->countsLine()->isVisible());

    editor->writing()->setFocus();
    editor->writing()->moveCursor(QTextCursor::End);
    typeText(editor->writing(), QStringLiteral(" The fox\u2019s well-known lantern"));
    EXPECT_EQ(editor->countsLine()->text(), QStringLiteral("6 words \u00b7 39 characters"));
    editor->writing()->setPlainText(QStringLiteral("\u72d0\u72f8 ran."));
    // Each of the two Chinese characters counts as a word of its own, which with "ran" makes 3.
    // The 7 characters are those two, a space and the four of "ran.".
    EXPECT_EQ(editor->countsLine()->text(), QStringLiteral("3 words \u00b7 7 characters"));
    editor->writing()->clear();
    EXPECT_EQ(editor->countsLine()->text(), QStringLiteral("0 words \u00b7 0 characters"));

    // View mode counts the page's writing, not the line shown in place of an empty page.
    editor->writing()->setPlainText(QStringLiteral("A"));
    buttonLabelled(editor, QStringLiteral("View Mode"))->click();
    stage.top();
    ASSERT_TRUE(editor->readOnly());
    // A count of one takes the singular, while zero above takes the plural.
    EXPECT_EQ(editor->countsLine()->text(), QStringLiteral("1 word \u00b7 1 character"));
}

TEST_F(WritersAidsTest, BookAndChapterDetailsShowWordsAndFollowEdits)
{
    Stage stage(new BookDetailsScreen(book));
    auto* details = static_cast<BookDetailsScreen*>(stage.root);
    const int longWords = countWords(woods->pages[0]->content);
    // The total is the long page plus 2 words of "The Brook" and 5 of "The Top". The rows below
    // split it by chapter, with the first two pages in row 0 and the last in row 1.
    EXPECT_EQ(details->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 2 + 5));
    EXPECT_EQ(notesOf(details->entries()), (QStringList{QStringLiteral("%1 words").arg(longWords + 2), "5 words"}));
    // The count must also reach assistive technology, so the row's accessible description has to
    // match the note on screen.
    const QString description = QAccessible::queryAccessibleInterface(details->entries()[1])->text(QAccessible::Description);
    EXPECT_EQ(description, QStringLiteral("5 words"));

    // A page written elsewhere: the counts follow, the rows stay (a keyboard user keeps their place).
    PlumEntry* before = details->entries()[1];
    LibraryDocument::instance().setPageText(hill->pages[0], QStringLiteral("Gone."));
    // Comparing pointers shows that the row was updated in place. value() gives null where the
    // list is too short, so a lost row fails the check without a crash.
    EXPECT_EQ(details->entries().value(1), before);
    EXPECT_EQ(before->note(), QStringLiteral("1 word"));
    // "Gone." leaves one word in the second chapter, so the total is the long page plus 2 plus 1.
    EXPECT_EQ(details->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 3));

    stage.push(new ChapterDetailsScreen(woods, false));
    auto* chapter = static_cast<ChapterDetailsScreen*>(stage.top());
    EXPECT_EQ(chapter->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 2));
    EXPECT_EQ(notesOf(chapter->entries()), (QStringList{QStringLiteral("%1 words").arg(longWords), "2 words"}));
    // The page goes from 2 to 4 words while the chapter screen is open, so both its row and its
    // total have to move by two.
    LibraryDocument::instance().setPageText(woods->pages[1], QStringLiteral("Snow fell all night."));
    EXPECT_EQ(notesOf(chapter->entries()).value(1), QStringLiteral("4 words"));
    EXPECT_EQ(chapter->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 4));

    // Undone, everything goes back.
    LibraryDocument::instance().undoStack()->undo();
    EXPECT_EQ(chapter->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 2));
    stage.back();
    // Only the last edit was undone. The second chapter still reads "Gone.", so the book's total
    // is the long page plus 2 plus 1, not the starting total.
    EXPECT_EQ(details->wordsLine()->text(), QStringLiteral("%1 words").arg(longWords + 3));
}

TEST_F(WritersAidsTest, FindInBookListsEveryPlaceAsTheUserTypes)
{
    Stage stage(new FindInBookScreen(book, false));
    auto* find = static_cast<FindInBookScreen*>(stage.root);
    EXPECT_EQ(find->summary()->text(), QStringLiteral("Type a word or a sentence to find it on every page of this book."));
    EXPECT_TRUE(find->places().isEmpty());

    typeInto(find->searchField(), QStringLiteral(" o"));
    // The 80 lines each have an "o" after a space, in "on", and the Owl sentence adds another, so
    // there are more than 80 hits whether or not the typed space counts.
    EXPECT_GT(find->hits().size(), 80);  // live: every keystroke searches
    typeInto(find->searchField(), QStringLiteral("WL's "));
    EXPECT_EQ(find->summary()->text(), QStringLiteral("2 matches on 2 pages"));
    // The first snippet is cut at the front and so begins with an ellipsis, and the line break
    // before "At last" shows as a space. The second page is short enough to appear whole.
    EXPECT_EQ(placesShown(find), (QStringList{
        QStringLiteral("The Long Road / Into the Woods / \u2026and the meadow, line 79. At last the [Owl\u2019s] lantern glowed."),
        QStringLiteral("The Top / Up the Hill / An [OWL'S] nest, an \u00f3wl."),
    }));
    // A place has to present itself as a button, named after its page and chapter, with the
    // snippet as its description and no brackets in it.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(find->places()[1]);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("The Top, Up the Hill"));
    EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("An OWL'S nest, an \u00f3wl."));

    find->searchField()->setText(QStringLiteral("owl"));
    EXPECT_EQ(find->summary()->text(), QStringLiteral("3 matches on 2 pages"));
    find->searchField()->setText(QStringLiteral("heron"));
    EXPECT_EQ(find->summary()->text(), QStringLiteral("No page holds that text."));
    EXPECT_TRUE(find->places().isEmpty());

    // Replaces the library with a book whose only chapter has no pages. The search must then say
    // that there is nothing to search, not that the text was not found.
    freshLibrary({makeBook(QStringLiteral("Empty"), {}, {{"One", {}}})});
    FindInBookScreen empty(BookService::books()[0], false);
    empty.searchField()->setText(QStringLiteral("owl"));
    EXPECT_EQ(empty.summary()->text(), QStringLiteral("This book has no pages yet."));
}

TEST_F(WritersAidsTest, ChoosingAPlaceOpensItsPageWithTheWordsSelectedAndInView)
{
    Stage stage(new FindInBookScreen(book, false));
    // A widget has the focus only in the active window, so the hasFocus() check below depends on
    // this.
    QApplication::setActiveWindow(&stage.window);
    auto* find = static_cast<FindInBookScreen*>(stage.root);
    find->searchField()->setText(QStringLiteral("owl's lantern"));
    ASSERT_EQ(find->places().size(), 1);
    find->places()[0]->click();
    auto* editor = qobject_cast<PageEditorScreen*>(stage.top());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->readOnly());
    // The selection shows the page's own spelling, with a capital and a curly apostrophe, not the
    // text that was typed into the search.
    EXPECT_EQ(editor->writing()->textCursor().selectedText(), QStringLiteral("Owl\u2019s lantern"));
    ASSERT_TRUE(waitUntil([&] { return editor->writing()->hasFocus(); }));
    // The words found come after 80 lines of text, so the panel must have scrolled down to show
    // them.
    EXPECT_GT(editor->textPanel()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(caretInSight(editor));

    // Typing replaces the words found; back on the list, the search has followed the change.
    typeText(editor->writing(), QStringLiteral("owl's lamp"));
    stage.back();
    ASSERT_EQ(stage.top(), find);
    // "Save Page" was never pressed, so going back by itself must have put the edited text into
    // the page.
    EXPECT_TRUE(woods->pages[0]->content.endsWith(QStringLiteral("\nAt last the owl's lamp glowed.")));
    // The field still holds "owl's lantern", and the page now says "owl's lamp", so the renewed
    // search finds nothing.
    EXPECT_EQ(find->summary()->text(), QStringLiteral("No page holds that text."));

    // From a book in view mode, pages open for reading, the words still selected.
    FindInBookScreen* reading = new FindInBookScreen(book, true);
    stage.push(reading);
    reading->searchField()->setText(QStringLiteral("OWL"));
    // The changed first page still has one "owl", and "The Top" has two. Places follow the order
    // of the book, so index 2 is the accented word at the very end.
    ASSERT_EQ(reading->places().size(), 3);
    reading->places()[2]->click();
    editor = qobject_cast<PageEditorScreen*>(stage.top());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->readOnly());
    EXPECT_EQ(editor->writing()->textCursor().selectedText(), QStringLiteral("\u00f3wl"));
}

TEST_F(WritersAidsTest, FindInBookIsReachedAndUsedFromTheKeyboard)
{
    Stage stage(new BookDetailsScreen(book));
    QApplication::setActiveWindow(&stage.window);
    // The key and focus steps below rely on an active window, and activation may take a while to
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &stage.window; }));
    auto* details = static_cast<BookDetailsScreen*>(stage.root);

    details->findButton()->setFocus();
    QTest::keyClick(details->findButton(), Qt::Key_Return);
    auto* find = qobject_cast<FindInBookScreen*>(stage.top());
    ASSERT_TRUE(find);
    // Opening the screen must put the caret in the search field without any click or Tab.
    ASSERT_TRUE(waitUntil([&] { return find->searchField()->lineEdit()->hasFocus(); }));
    typeText(find->searchField()->lineEdit(), QStringLiteral("snow"));
    settle();  // the new rows are shown by the next layout pass
    QTest::keyClick(find->searchField()->lineEdit(), Qt::Key_Tab);
    // value(0) gives null for an empty list, so the poll can run before a row exists without
    // indexing past the end.
    ASSERT_TRUE(waitUntil([&] { return find->places().value(0) && find->places()[0]->hasFocus(); }));
    QTest::keyClick(find->places()[0], Qt::Key_Return);
    auto* editor = qobject_cast<PageEditorScreen*>(stage.top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->writing()->textCursor().selectedText(), QStringLiteral("Snow"));

    // Esc twice: the focus comes back to the place, then to "Find in Book".
    stage.back();
    ASSERT_TRUE(waitUntil([&] { return find->places().value(0) && find->places()[0]->hasFocus(); }));
    stage.back();
    ASSERT_TRUE(waitUntil([&] { return details->findButton()->hasFocus(); }));

    // Enter in the field opens the first place found; with none found it does nothing.
    QTest::keyClick(details->findButton(), Qt::Key_Return);
    // Opening the search again pushes a new screen, so the pointer is fetched anew and the earlier
    // one is not used any more.
    find = qobject_cast<FindInBookScreen*>(stage.top());
    ASSERT_TRUE(find);
    ASSERT_TRUE(waitUntil([&] { return find->searchField()->lineEdit()->hasFocus(); }));
    typeText(find->searchField()->lineEdit(), QStringLiteral("heron"));
    QTest::keyClick(find->searchField()->lineEdit(), Qt::Key_Return);
    // With no place to open, Enter must leave the search screen on top.
    EXPECT_EQ(stage.top(), find);
    // Typing adds to the field, so without clearing it the search would be for "heronsnow".
    find->searchField()->setText(QString());
    typeText(find->searchField()->lineEdit(), QStringLiteral("snow"));
    QTest::keyClick(find->searchField()->lineEdit(), Qt::Key_Return);
    editor = qobject_cast<PageEditorScreen*>(stage.top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->writing()->textCursor().selectedText(), QStringLiteral("Snow"));
}

// A new, empty page written in the editor and saved: the book's and the chapter's counts under it
// take the new words in.
TEST_F(WritersAidsTest, CountsTakeInAPageWrittenFromEmpty)
{
    // The new page goes after "The Top" in its chapter, which is why the chapter's row 1 is read
    // further down.
    const PagePtr fresh = LibraryDocument::instance().createPage(hill, QStringLiteral("The Frozen Brook"));
    Stage stage(new BookDetailsScreen(book));
    auto* details = static_cast<BookDetailsScreen*>(stage.root);
    // Taken while the new page is still empty, so any later difference comes from the words
    // written into it.
    const QString before = details->wordsLine()->text();
    // The editor is opened on top of the chapter and the book, so both of those screens exist
    // while the page changes and have to pick up the new count.
    stage.push(new ChapterDetailsScreen(hill, false));
    stage.push(new PageEditorScreen(fresh, true));
    auto* editor = static_cast<PageEditorScreen*>(stage.top());
    editor->writing()->setFocus();
    typeText(editor->writing(), QStringLiteral("Snow fell softly on the brook."));
    buttonLabelled(editor, QStringLiteral("Save Page"))->click();
    ASSERT_EQ(fresh->content, QStringLiteral("Snow fell softly on the brook."));
    stage.back();
    auto* chapter = static_cast<ChapterDetailsScreen*>(stage.top());
    // "Snow fell softly on the brook." has six words; the row counted none before.
    EXPECT_EQ(notesOf(chapter->entries()).value(1), QStringLiteral("6 words"));
    stage.back();
    EXPECT_NE(details->wordsLine()->text(), before);
    // Row 1 is the second chapter: the 5 words of "The Top" and the 6 new ones make 11.
    EXPECT_EQ(notesOf(details->entries()).value(1), QStringLiteral("%1 words").arg(countWords(hill->pages[0]->content) + 6));
}
