// My Books: the title search, rename and delete through the real dialogs, and opening a book.
#include "books_test_kit.h"
#include "screens/book_details_screen.h"
#include "screens/my_books_screen.h"
#include "widgets/art_backdrop.h"
#include <QScrollBar>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// A JSON array that no save of these tests' books would produce; even an empty library is stored
// as "[]", so any other content means a save.
const QString sentinel = QStringLiteral("[\"untouched\"]");

// Marks the stored library so a test can tell whether a save happened.
void markStore()
{
    // Waits for the write to complete, so the mark is in place before the action under test
    // starts. ASSERT_TRUE leaves just this helper on failure, not the calling test.
    ASSERT_TRUE(resultOf(PreferencesStore::set(QStringLiteral("plumleaf_books"), sentinel)));
}
bool savedSinceMark()
{
    // A missing value is read as the mark itself and so counts as not saved. When this returns
    // true, storedLibrary() is therefore sure to hold a value.
    return storedLibrary().value_or(sentinel) != sentinel;
}

// The field is emptied first, so the new text replaces the previous search instead of extending
// it; typing nothing leaves the search empty.
void typeSearch(MyBooksScreen& screen, const QString& text)
{
    screen.searchField()->setText(QString());
    typeText(screen.searchField()->lineEdit(), text);
}

struct SearchCase {
    const char* name;
    QString typed;
    QStringList shown;  // empty: the no-match message
};
} // namespace

// Runs the searches one after another on the same screen, so each must fully undo the filter
// before it.
TEST(BooksMyBooks, SearchIsTrimmedCaseFreeTitleOnlyAndKeepsLibraryOrder)
{
    freshLibrary({makeBook("Dawn at Sea", "Mira Holloway"), makeBook("Night Harbour", "Ada Whitcombe"),
                  makeBook(QStringLiteral("L'ÉTÉ DES OMBRES")), makeBook("Seashell", "Tom Reed")});
    MyBooksScreen screen;
    showScreen(screen);

    // "SEA" is found in "Dawn at Sea" and inside "Seashell"; "t har" spans the space in "Night
    // Harbour". The accented search fails if just ASCII letters are folded, and "whitcombe"
    // appears in an author's name but in no title.
    const QList<SearchCase> cases = {
        {"empty", "", {"Dawn at Sea", "Night Harbour", QStringLiteral("L'ÉTÉ DES OMBRES"), "Seashell"}},
        {"blanks only", "   ", {"Dawn at Sea", "Night Harbour", QStringLiteral("L'ÉTÉ DES OMBRES"), "Seashell"}},
        {"capitals with blanks around", "  SEA  ", {"Dawn at Sea", "Seashell"}},
        {"non-ASCII letters", QStringLiteral("été des"), {QStringLiteral("L'ÉTÉ DES OMBRES")}},
        {"middle of a title", "t har", {"Night Harbour"}},
        {"author only", "whitcombe", {}},
        {"no match", "x", {}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        typeSearch(screen, c.typed);
        EXPECT_EQ(titlesOf(screen.entries()), c.shown);
        if (c.shown.isEmpty()) {
            ASSERT_NE(screen.message(), nullptr);
            EXPECT_EQ(screen.message()->text(), "No books match that search.");
        } else {
            // A non-empty result must also take away the message that an earlier search left.
            EXPECT_EQ(screen.message(), nullptr);
        }
    }

    // Entries name their author on the second line, and none when it is empty.
    typeSearch(screen, "");
    QStringList subtitles;
    for (PlumEntry* e : screen.entries())
        subtitles.append(e->subtitle());
    EXPECT_EQ(subtitles, QStringList({"Mira Holloway", "Ada Whitcombe", "", "Tom Reed"}));

    // Enter in the search field submits nothing and changes nothing.
    typeSearch(screen, "sea");
    QTest::keyClick(screen.searchField()->lineEdit(), Qt::Key_Return);
    // Lets pending events run, so that a dialog or a change caused by Enter would have appeared
    // before the checks.
    settle();
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Dawn at Sea", "Seashell"}));
    EXPECT_EQ(openPlumPrompt(), nullptr);
    EXPECT_EQ(BookService::books().size(), 4);
}

// The empty library's message takes precedence: "anything" matches nothing, yet the no-match text
// must not be the one shown.
TEST(BooksMyBooks, EmptyLibraryExplainsItselfWhateverTheSearch)
{
    freshLibrary({});
    MyBooksScreen screen;
    typeSearch(screen, "anything");
    ASSERT_NE(screen.message(), nullptr);
    EXPECT_EQ(screen.message()->text(), "No books created yet.");
    EXPECT_TRUE(screen.entries().isEmpty());
}

TEST(BooksMyBooks, ActionsOfAFilteredListActOnTheRightBook)
{
    // Night comes first and never matches "sea", so each listed index is one less than its library
    // position. An action that used the listed index directly would hit the wrong book.
    freshLibrary({makeBook("Night"), makeBook("Sea one"), makeBook("Deep sea"), makeBook("sea three")}, false);
    markStore();
    MyBooksScreen screen;
    showScreen(screen);
    typeSearch(screen, "sea");
    ASSERT_EQ(titlesOf(screen.entries()), QStringList({"Sea one", "Deep sea", "sea three"}));

    // Rename the second listed book (library position 2) so that it no longer matches.
    auto* rename = qobject_cast<PlumIconButton*>(screen.entries()[1]->actions()[0]);
    // The cast gives null for another kind of widget; stopping here avoids a click through a null
    // pointer.
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->icon(), PlumIcon::Edit);
    rename->click();
    // The dialog opens with the current title, and the blanks around the answer are dropped before
    // it is stored.
    const DialogSeen seen = answerDialog(saveText("  Calm  "));
    EXPECT_EQ(seen.title, "Rename Book");
    EXPECT_EQ(seen.fieldLabel, "Book Title");
    EXPECT_EQ(seen.fieldText, "Deep sea");
    // The click returns before the rename is saved, so the mark's disappearance is the signal that
    // it is done.
    ASSERT_TRUE(waitUntil(savedSinceMark));
    EXPECT_EQ(BookService::books()[2]->title, "Calm");
    EXPECT_TRUE(storedLibrary()->contains("\"Calm\""));
    // "Calm" does not contain "sea", so the list shrinks to two and entry 1 becomes "sea three".
    ASSERT_TRUE(waitUntil([&] { return screen.entries().size() == 2; }));
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Sea one", "sea three"}));

    // Delete the second listed book now (library position 3); confirmDeletes is off: no dialog.
    auto* remove = qobject_cast<PlumIconButton*>(screen.entries()[1]->actions()[1]);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->icon(), PlumIcon::Delete);
    remove->click();
    EXPECT_EQ(openPlumPrompt(), nullptr);
    // The mark is already gone after the rename, so this save is recognised by the deleted title
    // leaving the store.
    ASSERT_TRUE(waitUntil([] { return !storedLibrary()->contains("sea three"); }));
    QStringList left;
    for (const BookPtr& b : BookService::books())
        left.append(b->title);
    EXPECT_EQ(left, QStringList({"Night", "Sea one", "Calm"}));
    EXPECT_TRUE(waitUntil([&] { return titlesOf(screen.entries()) == QStringList({"Sea one"}); }));
}

TEST(BooksMyBooks, RenameWithoutAUsableAnswerChangesAndSavesNothing)
{
    const QList<std::pair<const char*, Answer>> cases = {
        {"blank text saved", saveText("   ")},
        {"cancelled", pressCancel()},
        {"clicked outside", clickOutside()},
    };
    // Each answer gets its own library and mark, so a save in one round cannot be mistaken for one
    // in the next.
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        freshLibrary({makeBook("Dawn")});
        markStore();
        MyBooksScreen screen;
        showScreen(screen);
        // Calling the rename directly gives a task to finish. Once it has ended, an unchanged
        // title and an intact mark show that the answer was discarded.
        auto task = screen.renameBook(0);
        answerDialog(answer);
        finish(task);
        EXPECT_EQ(BookService::books()[0]->title, "Dawn");
        EXPECT_FALSE(savedSinceMark());
        EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Dawn"}));
    }
}

// Each row removes or keeps the sole book, and a save is expected exactly when the book goes.
TEST(BooksMyBooks, DeleteFollowsTheConfirmSettingAtThatMoment)
{
    struct Case {
        const char* name;
        bool confirm;
        std::optional<Answer> answer;  // none: no dialog may open
        bool deleted;
    };
    const QList<Case> cases = {
        {"confirmed", true, pressDelete(), true},
        {"cancelled", true, pressCancel(), false},
        {"clicked outside", true, clickOutside(), false},
        {"setting off", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting starts as the opposite of what the row wants and is flipped after the screen
        // exists. A screen that remembered the value from its construction would fail the test.
        freshLibrary({makeBook("Dawn")}, !c.confirm);
        markStore();
        MyBooksScreen screen;
        showScreen(screen);
        PlumSettings::instance().confirmDeletes = c.confirm;  // read when the delete starts
        auto task = screen.deleteBook(0);
        if (c.answer) {
            const DialogSeen seen = answerDialog(*c.answer);
            EXPECT_EQ(seen.title, "Delete Book");
            EXPECT_EQ(seen.message, "Delete \"Dawn\"?");
        } else {
            EXPECT_EQ(openPlumPrompt(), nullptr);
        }
        finish(task);
        // Writes out any pending save first. Otherwise a save still on its way could make a kept
        // book's row look correct.
        resultOf(LibraryDocument::instance().flush());
        EXPECT_EQ(BookService::books().isEmpty(), c.deleted);
        EXPECT_EQ(savedSinceMark(), c.deleted);
        if (c.deleted) {
            EXPECT_EQ(storedLibrary(), QStringLiteral("[]"));
            ASSERT_NE(screen.message(), nullptr);
            EXPECT_EQ(screen.message()->text(), "No books created yet.");
        } else {
            EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Dawn"}));
        }
    }
}

TEST(BooksMyBooks, OpensBookDetailsAndShowsChangesMadeMeanwhile)
{
    freshLibrary({makeBook("Dawn", "Ann"), makeBook("Night")});
    Stage stage(new QWidget);
    auto* screen = new MyBooksScreen;
    stage.push(screen);
    typeSearch(*screen, "night");
    // With "night" typed, entry 0 is library position 1, so the details must hold that very book
    // object and not the first one.
    screen->entries()[0]->tap();
    auto* details = qobject_cast<BookDetailsScreen*>(stage.top());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->book(), BookService::books()[1]);

    // A change to the library while the details are open shows once they close (here with Esc).
    LibraryDocument::instance().renameBook(BookService::books()[1], "Night Falls");
    // Esc is sent to the focused search field, which shows that the field does not swallow the key
    // and the screen still closes.
    details->searchField()->lineEdit()->setFocus();
    QTest::keyClick(details->searchField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(stage.top(), screen);
    EXPECT_EQ(screen->searchField()->text(), "night");  // the search survives
    // "Night Falls" still matches the kept search, so it is listed under its new title.
    ASSERT_TRUE(waitUntil([&] { return titlesOf(screen->entries()) == QStringList({"Night Falls"}); }));

    screen->backButton()->click();
    EXPECT_EQ(stage.top(), stage.root);
}

TEST(BooksMyBooks, RowsOfALongListAreMadeAsTheyScrollIntoView)
{
    QList<BookPtr> many;
    for (int i = 0; i < 75; ++i)
        many.append(makeBook(QStringLiteral("Book %1").arg(i + 1)));
    freshLibrary(many);
    MyBooksScreen screen;
    showScreen(screen);
    ASSERT_LT(screen.entries().size(), 75);  // only the first rows exist at first

    // Scrolling to the end again and again reaches the last book.
    auto* list = screen.findChild<ParchmentList*>();
    ASSERT_NE(list, nullptr);
    // The scrolling is part of the condition because new rows push the maximum further down; one
    // jump to the end would not reach book 75.
    EXPECT_TRUE(waitUntil([&] {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        return screen.entries().size() == 75;
    }));
    EXPECT_EQ(screen.entries().last()->title(), "Book 75");

    // A new search starts from the top of its own list again.
    typeSearch(screen, "book 7");
    // The text must match in one piece, so "Book 17" is left out while 7 and 70 to 75 give seven
    // rows.
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Book 7", "Book 70", "Book 71", "Book 72", "Book 73",
                                                       "Book 74", "Book 75"}));
}
