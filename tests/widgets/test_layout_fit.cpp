// Screens that fit the window: lists that end just below their last row, and a page editor that
// keeps the caret in sight while the writer types past the bottom of the panel.
#include "books_test_kit.h"
#include "screens/book_details_screen.h"
#include "screens/book_screen_parts.h"
#include "screens/chapter_details_screen.h"
#include "screens/create_book_screen.h"
#include "screens/my_pages_screen.h"
#include "screens/page_editor_screen.h"
#include "widgets/art_backdrop.h"
#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <functional>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Wide, upright and low windows, with heights from 560 to 1000 px, so that both the wrapping of
// text and the room for scrolling vary.
const QList<QSize> kWindowShapes = {{1280, 720}, {1376, 768}, {760, 1000}, {1600, 600}, {1000, 560}};

// The titles are long so that they can wrap in a narrow window, which makes a row's height depend
// on its width. bigBook(20, 20) gives 400 pages in all.
BookPtr bigBook(int chapters, int pagesPerChapter)
{
    QList<ChapterSketch> sketch;
    for (int c = 0; c < chapters; ++c) {
        QStringList pages;
        for (int p = 0; p < pagesPerChapter; ++p)
            pages << QStringLiteral("Page %1 of chapter %2, where the orchard path bends").arg(p + 1).arg(c + 1);
        sketch << ChapterSketch(QStringLiteral("Chapter %1: the long road past the mill and the river").arg(c + 1), pages);
    }
    return makeBook(QStringLiteral("A book of many rows"), QStringLiteral("A. Writer"), sketch);
}

// The lowest visible row of the list, in the list's viewport coordinates.
int lastRowBottom(ParchmentList* list)
{
    // The result depends on the scroll position, so it tells where the list ends only after
    // scrollToEnd. With no visible row it stays -1. Buttons nested in an entry are looked at too,
    // which does no harm, as the maximum keeps the lowest edge.
    int bottom = -1;
    QWidget* content = list->widget();
    for (QWidget* w : content->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(content) || !(qobject_cast<PlumEntry*>(w) || qobject_cast<PlumButton*>(w) ||
                                          qobject_cast<PlumMessage*>(w)))
            continue;
        bottom = std::max(bottom, w->mapTo(list->viewport(), QPoint(0, w->height())).y());
    }
    return bottom;
}

// Scrolls the list to its end the way the user drags the bar down, until every lazily made row
// is there and the end no longer moves.
void scrollToEnd(ParchmentList* list)
{
    // This is the bar drawn for the user, found by its object name; the list's own
    // verticalScrollBar() is a separate object, and the two are compared below.
    auto* bar = list->findChild<QScrollBar*>(QStringLiteral("plumScrollBar"));
    ASSERT_TRUE(bar);
    RowColumn* rows = list->widget()->findChild<RowColumn*>();
    // Building rows can raise the maximum, so a value that was the end a moment ago may fall
    // short. Each try therefore moves to the current maximum again, and the wait ends only when
    // the rows are all built and both bars stand at their ends. A list without a RowColumn has
    // nothing to build and skips that condition.
    EXPECT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        settle();
        return (!rows || rows->builtRows().size() == rows->rowCount()) && bar->value() == bar->maximum() &&
               list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
    }, 120000)) << "the list never reached its end";
    settle();
}

// The list ends 8 px below its last row, and the bar drawn for the user agrees with the list.
void expectEndsBelowLastRow(ParchmentList* list, const QString& where)
{
    // Has to come first: the measurements below are right only with all rows built and the view at
    // its end.
    scrollToEnd(list);
    auto* bar = list->findChild<QScrollBar*>(QStringLiteral("plumScrollBar"));
    // Every row has the height it needs at its width: none is squeezed to make the rest fit.
    int squeezed = 0;
    for (PlumEntry* entry : list->widget()->findChildren<PlumEntry*>())
        if (entry->isVisibleTo(list) && entry->height() < entry->heightForWidth(entry->width()))
            ++squeezed;
    EXPECT_EQ(squeezed, 0) << where.toStdString();
    // For example, in a viewport 600 px high a last row whose bottom edge is at y 592 leaves 8.
    const int below = list->viewport()->height() - lastRowBottom(list);
    // When the list scrolls, the gap is exact. When the rows fit, the space left over lies below
    // them too, so 8 is just the least allowed, and the user's bar must be hidden.
    if (list->verticalScrollBar()->maximum() > 0) {
        EXPECT_EQ(below, 8) << where.toStdString();
        EXPECT_TRUE(bar->isVisible()) << where.toStdString();
        EXPECT_EQ(bar->maximum(), list->verticalScrollBar()->maximum()) << where.toStdString();
        EXPECT_EQ(bar->pageStep(), list->viewport()->height()) << where.toStdString();
    } else {
        EXPECT_GE(below, 8) << where.toStdString() << ": the rows fit, nothing scrolls";
        EXPECT_FALSE(bar->isVisible()) << where.toStdString();
    }
}

// One screen under test: `make` builds it for a book, and `redraw` gets that same widget back,
// which is why its static_cast to the screen's type holds.
struct ListCase {
    const char* name;
    bool alsoChanges;  // rows removed and added again (the long list is costly to build twice)
    std::function<QWidget*(const BookPtr&)> make;
    std::function<void(QWidget*, const BookPtr&)> redraw;
};
} // namespace

TEST(LayoutFit, ListsEndEightPixelsBelowTheirLastRowAtEveryShapeAndAfterChanges)
{
    const ListCase cases[] = {
        {"My Pages, 400 pages", false, [](const BookPtr& b) { return new MyPagesScreen(b); },
         [](QWidget* s, const BookPtr&) { static_cast<MyPagesScreen*>(s)->selectBook(0); }},
        {"Book details, 30 chapters", true, [](const BookPtr& b) { return new BookDetailsScreen(b); },
         [](QWidget* s, const BookPtr&) { static_cast<BookDetailsScreen*>(s)->redraw(); }},
        {"Chapter details, 30 pages", true, [](const BookPtr& b) { return new ChapterDetailsScreen(b->chapters[0], false); },
         [](QWidget* s, const BookPtr&) { static_cast<ChapterDetailsScreen*>(s)->redraw(); }},
    };
    for (const ListCase& c : cases) {
        // The first letter of the case's name picks the book: 'M' gets 20 chapters of 20 pages,
        // the others 30 of 30. Renaming a case can therefore change its data.
        BookPtr book = c.name[0] == 'M' ? bigBook(20, 20) : bigBook(30, 30);
        freshLibrary({book}, false);
        Stage stage(c.make(book));
        auto* list = stage.root->findChild<ParchmentList*>();
        ASSERT_TRUE(list) << c.name;
        for (const QSize& shape : {QSize(1280, 720), QSize(760, 1000), QSize(1600, 600)}) {
            // The same stage is resized instead of built anew, so rows laid out for one width must
            // take new heights for the next.
            stage.window.resize(shape);
            settle();
            expectEndsBelowLastRow(list, QStringLiteral("%1 at %2x%3").arg(c.name).arg(shape.width()).arg(shape.height()));
        }

        if (!c.alsoChanges)
            continue;
        // Rows removed: from many to a few, then back to many.
        stage.window.resize(1280, 720);
        // Both levels are saved because both are cut. The list copied here keeps the chapter
        // pointers, but the chapters themselves are shared with the book, so their page lists,
        // shortened in place, need copies of their own.
        const auto chapters = book->chapters;
        QList<QList<PagePtr>> pages;
        for (const ChapterPtr& chapter : chapters) {
            pages << chapter->pages;
            // The minimum keeps a chapter with fewer than two pages as it is; a plain resize(2)
            // would pad it with null pointers.
            chapter->pages.resize(std::min<qsizetype>(chapter->pages.size(), 2));
        }
        book->chapters.resize(2);
        // The lists were edited directly, so the screen is asked to draw itself again before it is
        // measured.
        c.redraw(stage.root, book);
        settle();
        expectEndsBelowLastRow(list, QStringLiteral("%1 with few rows").arg(c.name));
        book->chapters = chapters;
        for (qsizetype i = 0; i < chapters.size(); ++i)
            chapters[i]->pages = pages[i];
        c.redraw(stage.root, book);
        settle();
        // Growing from two rows back to thirty checks that no height or scroll range is left over
        // from the short list.
        expectEndsBelowLastRow(list, QStringLiteral("%1 with its rows back").arg(c.name));
    }
}

// ---- The page editor's caret ------------------------------------------------------------------

namespace {
// The caret's rectangle in the text panel's viewport, and whether all of it is inside.
bool caretInSight(PageEditorScreen* editor)
{
    QTextEdit* edit = editor->writing();
    ParchmentList* panel = editor->textPanel();
    const QRect caret = edit->cursorRect();
    // The text edit sits inside the scrolling panel, so the caret's place in the edit says nothing
    // about what the user sees. Mapped to the panel's viewport, it has a negative y when scrolled
    // off the top.
    const QRect inPanel(edit->viewport()->mapTo(panel->viewport(), caret.topLeft()), caret.size());
    // The whole rectangle must be inside: a caret cut in half at the edge counts as out of sight.
    return panel->viewport()->rect().contains(inPanel);
}

// Streamed into the assertions below, so it is worked out only when one fails.
std::string caretReport(PageEditorScreen* editor)
{
    QTextEdit* edit = editor->writing();
    ParchmentList* panel = editor->textPanel();
    const QPoint at = edit->viewport()->mapTo(panel->viewport(), edit->cursorRect().topLeft());
    return QStringLiteral("caret at y %1 in a panel %2 high (scrolled %3 of %4)")
        .arg(at.y())
        .arg(panel->viewport()->height())
        .arg(panel->verticalScrollBar()->value())
        .arg(panel->verticalScrollBar()->maximum())
        .toStdString();
}
} // namespace

TEST(LayoutFit, PageEditorKeepsTheCaretInSightAtEveryShape)
{
    QString longPage;
    // The lines are 48 to 51 characters long with their line break, so the loop stops after 1003
    // of them, at 50,043 characters.
    for (int i = 0; longPage.size() < 50000; ++i)
        longPage += QStringLiteral("Line %1 of a long tale, told slowly by the fire.\n").arg(i);

    // New pages and a new stage for each shape, so text typed at one size does not lengthen the
    // page at the next.
    for (const QSize& shape : kWindowShapes) {
        const std::string where = std::to_string(shape.width()) + "x" + std::to_string(shape.height());
        auto page = std::make_shared<PageModel>(QStringLiteral("A page"), QString());
        auto longOne = std::make_shared<PageModel>(QStringLiteral("A long page"), longPage);
        freshLibrary({makeBook(QStringLiteral("B"))});
        Stage stage(new PageEditorScreen(page, true));
        stage.window.resize(shape);
        settle();
        auto* editor = static_cast<PageEditorScreen*>(stage.root);
        QTextEdit* edit = editor->writing();
        edit->setFocus();
        settle();

        // Typing line after line, past the bottom of the panel.
        for (int line = 0; line < 30; ++line) {
            typeText(edit, QStringLiteral("Another line of the tale"));
            QTest::keyClick(edit, Qt::Key_Return);
            // Checked after each line, not just at the end, because a caret that slips out of
            // sight for one line and returns would otherwise go unnoticed. The wait leaves time
            // for the panel to follow the new layout.
            ASSERT_TRUE(waitUntil([&] { return caretInSight(editor); }))
                << where << " typing line " << line << ": " << caretReport(editor);
        }
        // Without this the loop above could pass merely because all the text fitted in the panel.
        ASSERT_GT(editor->textPanel()->verticalScrollBar()->value(), 0) << where;

        // Arrows back to the top, and down again.
        QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_TRUE(waitUntil([&] { return caretInSight(editor); })) << where << " arrows up: " << caretReport(editor);
        // With the 3 steps before, these make 31, enough to pass the 30 typed lines if none of
        // them wraps.
        for (int i = 0; i < 28; ++i)
            QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_TRUE(waitUntil([&] { return caretInSight(editor); })) << where << " arrows down: " << caretReport(editor);

        // A pasted passage leaves the caret at its end.
        QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
        QApplication::clipboard()->setText(longPage.left(4000));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return caretInSight(editor); })) << where << " paste: " << caretReport(editor);

        // Ctrl+End on a 50,000-character page.
        stage.push(new PageEditorScreen(longOne, true));
        auto* second = static_cast<PageEditorScreen*>(stage.top());
        second->writing()->setFocus();
        settle();
        // One key crosses the long text, so the panel has to find the caret after a jump instead
        // of following it line by line.
        QTest::keyClick(second->writing(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return caretInSight(second); })) << where << " Ctrl+End: " << caretReport(second);
        stage.back();
    }
}

// ---- What must be in reach at the window's default size -----------------------------------------

namespace {
// Whether all of `w` is shown: inside the window and not clipped by the areas it sits in.
bool wholeInSight(QWidget* w)
{
    // Null counts as not in sight, so a button that a lookup did not find fails the expectation
    // instead of crashing the test.
    if (!w || !w->isVisible())
        return false;
    QRect visible = w->rect();
    // At each step the rectangle is moved into the parent's coordinates and cut to the parent's
    // area. A button 30 px high at y 580 in a parent 600 px high keeps 20 px, so its size no
    // longer matches and the result is false.
    for (QWidget* p = w; p->parentWidget(); p = p->parentWidget()) {
        visible.translate(p->pos());
        visible &= p->parentWidget()->rect();
    }
    return visible.size() == w->size();
}
} // namespace

TEST(LayoutFit, CreateBookButtonIsInSightWithAFourLineDescription)
{
    freshLibrary({});
    for (const QSize& shape : kWindowShapes) {
        auto* screen = new CreateBookScreen;
        Stage stage(screen);
        stage.window.resize(shape);
        settle();
        // The description is taken by position, as the third text field that findChildren returns;
        // a field added before it in the screen would shift this. With fewer than three fields
        // value(2) gives null, which the assertion catches.
        auto* description = screen->findChildren<PlumTextField*>().value(2);
        ASSERT_TRUE(description);
        // Six lines against the four expected to show: the field has reached its full height when
        // the button is checked.
        description->setText(QStringLiteral("One\nTwo\nThree\nFour\nFive\nSix"));
        settle();
        EXPECT_EQ(description->visibleLines(), 4);
        EXPECT_TRUE(wholeInSight(screen->createButton()))
            << shape.width() << "x" << shape.height() << ": the button is cut off or scrolled away";
    }
}

TEST(LayoutFit, ConfirmationForAVeryLongTitleKeepsItsButtonsInReach)
{
    freshLibrary({});
    // 48 characters repeated 60 times make a title of 2880, far more than the dialog can show at
    // once.
    const QString title = QStringLiteral("The longest title ever given to a book of tales ").repeated(60);
    for (const QSize& shape : {QSize(1280, 720), QSize(800, 420)}) {
        auto* screen = new QWidget;
        Stage stage(screen);
        stage.window.resize(shape);
        settle();
        // The task is kept and not yet waited for, so that the open dialog can be examined first;
        // resultOf collects its answer after the click.
        auto answer = confirmPlumAction(screen, QStringLiteral("Delete \"%1\"?").arg(title), QStringLiteral("Delete Book"));
        QWidget* dialog = openDialog();
        ASSERT_TRUE(dialog);
        settle();
        for (const char* label : {"Cancel", "Delete"})
            EXPECT_TRUE(wholeInSight(buttonLabelled(dialog, QString::fromLatin1(label))))
                << shape.width() << "x" << shape.height() << ": " << label << " is out of reach";
        // The whole question can still be read by scrolling it.
        auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("plumPromptBody"));
        ASSERT_TRUE(body);
        // A range above zero means the question is taller than its area and scrolls there, rather
        // than pushing the buttons out of the window.
        EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
        buttonLabelled(dialog, QStringLiteral("Delete"))->click();
        EXPECT_TRUE(resultOf(std::move(answer)));
    }
}

TEST(LayoutFit, MessageLineStaysSmallAndCutsALongText)
{
    freshLibrary({});
    auto* screen = new QWidget;
    Stage stage(screen);
    stage.window.resize(1280, 720);
    settle();
    const QString text = QStringLiteral("Exported to file:///home/someone/Documents/a/very/deep/folder/").repeated(40);
    showPlumMessage(screen, text);
    settle();
    auto* line = stage.window.findChild<QLabel*>(QStringLiteral("plumMessageLine"));
    ASSERT_TRUE(line);
    // In a window 720 px high this allows at most 180 px.
    EXPECT_LE(line->height(), stage.window.height() / 4);
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << "a text cut short ends in an ellipsis";
    // The label holds the shortened text while currentPlumMessage() still gives the full one, so
    // shortening must not write back to the message.
    EXPECT_EQ(currentPlumMessage(), text) << "the message itself is kept whole";

    // A short message is shown whole.
    clearPlumMessagesForTesting();
    showPlumMessage(screen, QStringLiteral("Page Saved"));
    settle();
    // Looked up again, because the label found earlier may have been replaced when the messages
    // were cleared.
    line = stage.window.findChild<QLabel*>(QStringLiteral("plumMessageLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Page Saved"));
}
