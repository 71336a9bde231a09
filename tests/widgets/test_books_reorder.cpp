// Moving chapters and pages in edit mode (drag, Alt+Up / Alt+Down), and the undo and redo keys
// of the window.
#include "books_test_kit.h"
#include "main/my_app.h"
#include "screens/book_details_screen.h"
#include "screens/chapter_details_screen.h"
#include "screens/my_books_screen.h"
#include "screens/page_editor_screen.h"
#include "scripted_platform.h"
#include <QTemporaryDir>
#include <QTextEdit>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
QStringList chapterTitles(const BookPtr& book)
{
    QStringList out;
    for (const ChapterPtr& c : book->chapters)
        out.append(c->title);
    return out;
}

QStringList pageTitles(const ChapterPtr& chapter)
{
    QStringList out;
    for (const PagePtr& p : chapter->pages)
        out.append(p->title);
    return out;
}

// Presses on the row's surface, moves the pointer in steps to the middle of `target`'s lower
// half, and releases there, as a hand would. A drop marker shows while a movable row is dragged.
void drag(QWidget* row, QWidget* target, QWidget* screen, bool movable = true)
{
    const QPoint start(12, 8);
    const QPoint end = row->mapFromGlobal(target->mapToGlobal(QPoint(12, target->height() * 3 / 4)));
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = start + (end - start) * i / 6;
        QMouseEvent move(QEvent::MouseMove, at, row->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
    }
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("rowDropMarker")) != nullptr, movable);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, end);
}

struct ReorderTest : ::testing::Test {
    QTemporaryDir tmp;
    void SetUp() override
    {
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        ScriptedPlatform::install(tmp.filePath(QStringLiteral("docs")));
        freshLibrary({makeBook("Tides", "", {{"One", {"a", "b", "c"}}, "Two", "Three"})});
    }
    void TearDown() override
    {
        QCoro::waitFor(LibraryDocument::instance().flush());
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        clearPlumMessagesForTesting();
    }
};
} // namespace

TEST_F(ReorderTest, ChaptersMoveByDragAndByKeyboardAndTheOrderIsStored)
{
    const BookPtr book = BookService::books()[0];
    BookDetailsScreen screen(book);
    showScreen(screen);

    drag(screen.entries()[0], screen.entries()[1], &screen);
    EXPECT_EQ(chapterTitles(book), QStringList({"Two", "One", "Three"}));
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"Two", "One", "Three"}));
    EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("rowDropMarker")));

    // Keyboard: Alt+Down on the focused rename button of "Two"; the focus follows the row.
    PlumIconButton* rename = qobject_cast<PlumIconButton*>(screen.entries()[0]->actions()[0]);
    ASSERT_TRUE(rename);
    screen.activateWindow();
    rename->setFocus();
    QTest::keyClick(rename, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(chapterTitles(book), QStringList({"One", "Two", "Three"}));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget(), screen.entries()[1]->actions()[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);  // already last
    EXPECT_EQ(chapterTitles(book), QStringList({"One", "Three", "Two"}));
    ASSERT_TRUE(waitUntil([] { return storedLibrary() && storedLibrary()->indexOf("\"Three\"") < storedLibrary()->indexOf("\"Two\""); }));

    // In view mode rows do not move.
    screen.setViewing(true);
    drag(screen.entries()[0], screen.entries()[2], &screen, false);
    EXPECT_EQ(chapterTitles(book), QStringList({"One", "Three", "Two"}));
}

TEST_F(ReorderTest, PagesMoveAndARowThatIsOnlyPressedStillOpens)
{
    const ChapterPtr chapter = BookService::books()[0]->chapters[0];
    auto* screen = new ChapterDetailsScreen(chapter, false);
    Stage stage(screen);

    drag(screen->entries()[2], screen->entries()[0], screen);
    EXPECT_EQ(pageTitles(chapter), QStringList({"a", "c", "b"}));

    // With a search, positions are those shown.
    screen->searchField()->setText(QStringLiteral("b"));
    EXPECT_EQ(titlesOf(screen->entries()), QStringList({"b"}));
    screen->searchField()->setText(QString());

    QTest::mouseClick(screen->entries()[0], Qt::LeftButton, Qt::NoModifier, QPoint(12, 8));
    EXPECT_NE(stage.top(), screen);
}

// Ctrl+Z and Ctrl+Y / Ctrl+Shift+Z work on any screen of the window; a deletion offers "Undo".
TEST_F(ReorderTest, UndoAndRedoKeysAndTheUndoOfferAfterADeletion)
{
    PlumSettings::instance().confirmDeletes = false;
    MyApp app;
    app.resize(1376, 768);
    app.show();
    auto* screen = new MyBooksScreen;
    app.stack()->push(screen, PlumScreenStack::Transition::None);
    settle();

    auto deleting = screen->deleteBook(0);
    finish(deleting);
    EXPECT_TRUE(BookService::books().isEmpty());
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("\"Tides\" deleted."));
    auto* undo = app.findChild<PlumButton*>(QStringLiteral("plumMessageAction"));
    ASSERT_TRUE(undo);
    undo->click();
    ASSERT_EQ(BookService::books().size(), 1);
    EXPECT_EQ(titlesOf(screen->entries()), QStringList({"Tides"}));

    const BookPtr book = BookService::books()[0];
    app.activateWindow();
    screen->setFocus();
    QTest::keyClick(&app, Qt::Key_Y, Qt::ControlModifier);  // redo the deletion
    EXPECT_TRUE(BookService::books().isEmpty());
    QTest::keyClick(&app, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BookService::books(), QList<BookPtr>{book});
    QTest::keyClick(&app, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(BookService::books().isEmpty());
    QTest::keyClick(&app, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(titlesOf(screen->entries()), QStringList({"Tides"}));
    ASSERT_TRUE(waitUntil([] { return storedLibrary() && storedLibrary()->contains("Tides"); }));
}

// Undo reaches into open screens: typed writing is handed in first (and is what goes back
// first), and a screen whose page an undo takes out of the library closes; redo brings both back.
TEST_F(ReorderTest, UndoTakesBackTypingFirstAndClosesTheEditorOfAnUndonePage)
{
    const ChapterPtr chapter = BookService::books()[0]->chapters[0];
    MyApp app;
    app.resize(1376, 768);
    app.show();
    auto* details = new ChapterDetailsScreen(chapter, false);
    app.stack()->push(details, PlumScreenStack::Transition::None);
    const PagePtr page = LibraryDocument::instance().createPage(chapter, QStringLiteral("d"));
    auto* editor = new PageEditorScreen(page, true);
    app.stack()->push(editor, PlumScreenStack::Transition::None);
    settle();
    editor->writing()->setPlainText(QStringLiteral("Fresh ink."));
    app.activateWindow();
    buttonLabelled(editor, QStringLiteral("Save Page"))->setFocus();  // not the text: Ctrl+Z is the window's

    QTest::keyClick(&app, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(page->content.isEmpty());
    EXPECT_TRUE(editor->writing()->toPlainText().isEmpty());
    QPointer<PageEditorScreen> watch(editor);
    QTest::keyClick(&app, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(chapter->pages.contains(page));
    EXPECT_TRUE(waitUntil([&] { return !watch && app.stack()->top() == details; }));

    QTest::keyClick(&app, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(&app, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(chapter->pages.contains(page));
    EXPECT_EQ(page->content, QStringLiteral("Fresh ink."));
    EXPECT_TRUE(titlesOf(details->entries()).contains("d"));
}
