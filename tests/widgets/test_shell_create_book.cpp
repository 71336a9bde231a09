// The Create Book form: trimming, the blank-title message, success and failed-save messages.
#include "models/book.h"
#include "screens/create_book_screen.h"
#include "shell_test_kit.h"
#include "widgets/plum_text_field.h"
#include <QPlainTextEdit>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Lists the message on display first and the waiting ones after it, so the result has the order in
// which the messages were raised.
QStringList shownMessages()
{
    QStringList all;
    if (!currentPlumMessage().isEmpty())
        all.append(currentPlumMessage());
    all += pendingPlumMessages();
    return all;
}
} // namespace

TEST(ShellCreateBook, CreatesTrimmedBooksInOrderAndClearsTheFields)
{
    Sandbox box;
    // A book that is already there shows that new ones are appended after it, and it later serves
    // as the duplicate title.
    BookService::books().append(std::make_shared<Book>(QStringLiteral("Existing")));
    auto* screen = new CreateBookScreen;
    Stage stage(screen);

    // Only the ends are trimmed, including the newline. The two spaces between "Plum" and "Tree"
    // belong to the title and must survive.
    screen->titleField()->setText(QStringLiteral("  The Plum  Tree \n"));
    screen->authorField()->setText(QStringLiteral(" Ada "));
    screen->descriptionField()->setText(QStringLiteral("  line one\nline two  "));
    QCoro::waitFor(screen->createBook());
    // Author and description may be empty; titles need not be unique.
    screen->titleField()->setText(QStringLiteral("Existing"));
    QCoro::waitFor(screen->createBook());

    ASSERT_EQ(BookService::books().size(), 3);
    // Index 0 is the existing book, so the first new one is at 1 and the second at 2.
    const BookPtr made = BookService::books().at(1);
    EXPECT_EQ(made->title, QStringLiteral("The Plum  Tree"));
    EXPECT_EQ(made->author, QStringLiteral("Ada"));
    EXPECT_EQ(made->description, QStringLiteral("line one\nline two"));
    EXPECT_TRUE(made->chapters.isEmpty());
    // Only the title was filled in for the second book. An author of "Ada" here would mean that
    // the first creation had not cleared the form.
    EXPECT_EQ(BookService::books().at(2)->author, QString());
    EXPECT_EQ(shownMessages(), (QStringList{QStringLiteral("\"The Plum  Tree\" created successfully!"),
                                            QStringLiteral("\"Existing\" created successfully!")}));
    for (PlumTextField* f : {screen->titleField(), screen->authorField(), screen->descriptionField()})
        EXPECT_TRUE(f->text().isEmpty());
    // The library was stored with both new books, last.
    const auto stored = PreferencesStore::getNow(QStringLiteral("plumleaf_books"));
    ASSERT_TRUE(stored.has_value());
    // Decoding the stored text shows that the save can be read back, which checking the list in
    // memory would not.
    const auto decoded = decodeLibrary(stored->toStdString());
    ASSERT_EQ(decoded.size(), 3);
    EXPECT_EQ(decoded.last()->title, QStringLiteral("Existing"));
}

TEST(ShellCreateBook, BlankTitleCreatesNothingAndKeepsTheFields)
{
    Sandbox box;
    auto* screen = new CreateBookScreen;
    Stage stage(screen);
    // Spaces and a tab trim to nothing, so this counts as blank although the field is not empty.
    screen->titleField()->setText(QStringLiteral(" \t "));
    screen->authorField()->setText(QStringLiteral("Kept"));
    // Through the button, as the user does.
    screen->createButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(BookService::books().isEmpty());
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("Give the book a title first."));
    EXPECT_EQ(screen->authorField()->text(), QStringLiteral("Kept"));
    // The rejected title stays exactly as typed: trimming applies to the value used and is not
    // written back to the field.
    EXPECT_EQ(screen->titleField()->text(), QStringLiteral(" \t "));
}

TEST(ShellCreateBook, FailedSaveKeepsTheBookAndSaysSo)
{
    Sandbox box;
    // A store that cannot be opened: its folder is a plain file.
    QFile blocker(box.dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The file created above takes the place of the folder, so opening the database under it has
    // to fail.
    PreferencesStore::setDatabasePathForTesting(box.dir.filePath(QStringLiteral("blocked/prefs.sqlite")));

    auto* screen = new CreateBookScreen;
    Stage stage(screen);
    screen->titleField()->setText(QStringLiteral("Unsaved"));
    QCoro::waitFor(screen->createBook());
    ASSERT_EQ(BookService::books().size(), 1);
    EXPECT_EQ(BookService::books().first()->title, QStringLiteral("Unsaved"));
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("The book was created, but it could not be saved."));
    // The form is cleared even though the save failed, because the book already exists in memory.
    // Keeping the text would invite a second press and a duplicate book.
    EXPECT_TRUE(screen->titleField()->text().isEmpty());
}

TEST(ShellCreateBook, ClosedScreenShowsNothingButKeepsTheBook)
{
    Sandbox box;
    auto* screen = new CreateBookScreen;
    Stage stage(screen);
    screen->titleField()->setText(QStringLiteral("Orphan"));
    // The call runs up to its first wait and returns a task that is still held here, so the screen
    // can be deleted in the middle of the save.
    auto task = screen->createBook();
    delete screen;  // closed while the save runs
    // The rest of createBook resumes with its screen gone, so after the wait it must check that
    // the screen still exists before it touches a field or shows a message.
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(BookService::books().size(), 1);
    EXPECT_TRUE(currentPlumMessage().isEmpty());
}

// The field grows with its text between two limits: empty gives two lines, three lines give three,
// and seven are capped at four.
TEST(ShellCreateBook, DescriptionShowsTwoToFourLines)
{
    Sandbox box;
    auto* screen = new CreateBookScreen;
    Stage stage(screen);
    PlumTextField* d = screen->descriptionField();
    EXPECT_EQ(d->visibleLines(), 2);
    const int twoLines = d->height();
    d->setText(QStringLiteral("1\n2\n3"));
    // The height follows through the event loop, so events are processed before the line count is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(d->visibleLines(), 3);
    d->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    QApplication::processEvents();
    EXPECT_EQ(d->visibleLines(), 4);
    EXPECT_GT(d->height(), twoLines);
    // Enter breaks the line inside the field.
    d->setText(QString());
    // Keys go to the inner text editor, which is the widget that receives real typing. Return must
    // end up as a newline in the text and must not submit the form.
    QTest::keyClicks(d->textEdit(), QStringLiteral("a"));
    QTest::keyClick(d->textEdit(), Qt::Key_Return);
    QTest::keyClicks(d->textEdit(), QStringLiteral("b"));
    EXPECT_EQ(d->text(), QStringLiteral("a\nb"));
}
