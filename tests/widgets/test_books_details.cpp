// Book details: the header lines, the chapter list and its actions, the two modes, and the export
// with its messages (the real export service, the user scripted behind the save dialog).
#include "books_test_kit.h"
#include "screens/book_details_screen.h"
#include "screens/book_screen_parts.h"
#include "screens/chapter_details_screen.h"
#include "screens/my_pages_screen.h"
#include "screens/table_of_contents_screen.h"
#include "scripted_platform.h"
#include "theme/plum_theme.h"
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QCoro/QCoroFuture>
#include <QFutureInterface>
#include <QTemporaryDir>
#include <QUrl>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Reads the titles from the stored book rather than from the screen, so a test can set library
// order beside the filtered list that titlesOf(screen.entries()) gives.
QStringList chapterTitles(const BookPtr& book)
{
    QStringList out;
    for (const ChapterPtr& c : book->chapters)
        out.append(c->title);
    return out;
}

// The user behind the save dialog, who answers only when the test says so: the export is then
// surely still running in between.
class SlowUser : public ScriptedPlatform {
public:
    // Carries no value, just the moment of answering; the answer itself waits in saveAnswers. It
    // is never rearmed, so once finished a later chooseSaveFile on the same object would not
    // pause. A test that needs another pause installs a new SlowUser.
    QFutureInterface<void> gate;
    // Puts the future in the started state, so awaiting it suspends until answerNow finishes it.
    SlowUser() { gate.reportStarted(); }
    void answerNow() { gate.reportFinished(); }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString name, QString suffix) override
    {
        // Recorded before the coroutine suspends. Tests wait for saveCalls to reach 1 to know that
        // the export has got as far as the dialog and is held there.
        saveCalls.append({title, name, suffix});
        co_await gate.future();
        // Read after the gate opens. An empty queue counts as a cancelled dialog, and so does a
        // queued nullopt; the first queued answer is used up, so a second call would get the next
        // one.
        std::optional<QString> answer = saveAnswers.empty() ? std::nullopt : saveAnswers.front();
        if (!saveAnswers.empty())
            saveAnswers.pop_front();
        co_return answer;
    }
    static SlowUser& install()
    {
        auto user = std::make_unique<SlowUser>();
        // The reference is taken before the unique_ptr is moved away. Moving the pointer does not
        // move the object, so the reference stays good for as long as the seam keeps this
        // platform.
        SlowUser& ref = *user;
        PlatformSeam::install(std::move(user));
        return ref;
    }
};

// Empties the field before typing, because typed text adds to what is there: after "sea", typing
// "x" would otherwise search for "seax".
void typeSearch(BookDetailsScreen& screen, const QString& text)
{
    screen.searchField()->setText(QString());
    typeText(screen.searchField()->lineEdit(), text);
}
} // namespace

// Builds a new screen over a one-book library for each row, then checks the line limits on a book
// whose three texts are far too long for the width used.
TEST(BooksDetails, HeaderShowsAuthorLineAlwaysAndDescriptionOnlyWhenNotBlank)
{
    struct Case {
        const char* name;
        QString author, description;
        QString authorLine;
        // No value means that the description widget must not exist at all, which is stricter than
        // an empty text.
        std::optional<QString> descriptionShown;
    };
    const QList<Case> cases = {
        {"both empty", "", "", "Author: ", std::nullopt},
        {"blank description", "Ann Lee", "  \n ", "Author: Ann Lee", std::nullopt},
        {"description kept as stored", "Ann Lee", "  A tale of tides.  ", "Author: Ann Lee",
         QStringLiteral("  A tale of tides.  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLibrary({makeBook("Dawn", c.author, {}, c.description)});
        BookDetailsScreen screen(BookService::books()[0]);
        EXPECT_EQ(screen.titleText()->text(), "Dawn");
        EXPECT_EQ(screen.authorText()->text(), c.authorLine);
        // Compares presence on both sides and stops the test on a mismatch, so the pointer is
        // known to be non-null when the text is read below.
        ASSERT_EQ(screen.descriptionText() != nullptr, c.descriptionShown.has_value());
        if (c.descriptionShown) {
            EXPECT_EQ(screen.descriptionText()->text(), *c.descriptionShown);
        }
    }

    // The limits: title two lines, author one, description three, each cut with an ellipsis.
    freshLibrary({makeBook(QString("Long title ").repeated(20), QString("Author ").repeated(30), {},
                           QString("Many words here. ").repeated(40))});
    BookDetailsScreen screen(BookService::books()[0]);
    // The texts are measured at this fixed width, so the checks do not depend on how wide the
    // screen happens to be. The title has 220 characters and the description 680, well beyond
    // their limits here.
    const int width = 300;
    // A ruler: one letter in the title font, allowed two lines but needing one. Twice its height
    // is what a title clamped to two lines should take, give or take one pixel of rounding.
    const ClampedText oneLine(QStringLiteral("X"), plumTitle(20), 2);
    EXPECT_NEAR(screen.titleText()->heightForWidth(width), oneLine.heightForWidth(width) * 2, 1);
    EXPECT_TRUE(screen.titleText()->isElidedAt(width));
    EXPECT_TRUE(screen.authorText()->isElidedAt(width));
    EXPECT_EQ(screen.descriptionText()->maxLines(), 3);
    EXPECT_TRUE(screen.descriptionText()->isElidedAt(width));
}

// Goes from an empty book to a book with two chapters while a search is active, so both messages
// and the live filter are seen on the same screen.
TEST(BooksDetails, ChapterListSearchAndItsMessages)
{
    freshLibrary({makeBook("Dawn")});
    BookDetailsScreen screen(BookService::books()[0]);
    showScreen(screen);

    // No chapters: the same message whatever the search; Create Chapter still below it.
    typeSearch(screen, "sea");
    ASSERT_NE(screen.message(), nullptr);
    EXPECT_EQ(screen.message()->text(), "No chapters yet.");
    ASSERT_NE(screen.createButton(), nullptr);
    EXPECT_TRUE(screen.createButton()->isVisibleTo(&screen));

    // A chapter made while a search is active is listed only when it matches.
    for (const QString& name : {QStringLiteral("The Open Sea"), QStringLiteral("Harbour"), QStringLiteral("  ")}) {
        // The task is started first and stays suspended while its dialog is open. The answer has
        // to come before finish, which would otherwise wait for a dialog that nobody closes.
        auto task = screen.createChapter();
        const DialogSeen seen = answerDialog(saveText(name));
        EXPECT_EQ(seen.title, "Create Chapter");
        EXPECT_EQ(seen.fieldLabel, "Chapter Name");
        EXPECT_EQ(seen.fieldText, "");
        finish(task);
    }
    // Three names were saved but two chapters exist, since the blank name creates nothing. Harbour
    // is in the book yet missing from the list, because "sea" is still the search.
    EXPECT_EQ(chapterTitles(BookService::books()[0]), QStringList({"The Open Sea", "Harbour"}));
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"The Open Sea"}));
    // Saving runs on after the creation has returned, so the store is polled. An absent value
    // reads as an empty text and just means another round of waiting.
    EXPECT_TRUE(waitUntil([] { return storedLibrary().value_or(QString()).contains("Harbour"); }));

    // Trimmed and compared without regard to case, this becomes "open" and finds "The Open Sea".
    typeSearch(screen, "  OPEN ");
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"The Open Sea"}));
    typeSearch(screen, "x");
    ASSERT_NE(screen.message(), nullptr);
    EXPECT_EQ(screen.message()->text(), "No chapters match that search.");
    // A search of blanks counts as no search, so both chapters return in book order.
    typeSearch(screen, " ");
    EXPECT_EQ(titlesOf(screen.entries()), QStringList({"The Open Sea", "Harbour"}));
}

TEST(BooksDetails, ChapterActionsUseBookPositionsAndTheConfirmSetting)
{
    // Shore does not match the search below, so it stays out of the list and must come through
    // each action untouched. The false argument starts the test with confirmDeletes off.
    freshLibrary({makeBook("Dawn", "", {{"Tide"}, {"Low tide"}, {"High tide"}, {"Shore"}})}, false);
    BookDetailsScreen screen(BookService::books()[0]);
    showScreen(screen);
    typeSearch(screen, "tide");
    ASSERT_EQ(titlesOf(screen.entries()), QStringList({"Tide", "Low tide", "High tide"}));

    // Of an entry's two actions, index 0 renames and index 1 deletes. Entry 2 is "High tide", as
    // the dialog's prefilled text confirms.
    qobject_cast<PlumIconButton*>(screen.entries()[2]->actions()[0])->click();
    const DialogSeen seen = answerDialog(saveText("Storm"));
    EXPECT_EQ(seen.title, "Rename Chapter");
    EXPECT_EQ(seen.fieldText, "High tide");
    // A click hands back no task to finish, so the stored text is what tells that the rename is
    // complete.
    ASSERT_TRUE(waitUntil([] { return storedLibrary().value_or("").contains("Storm"); }));
    // Storm keeps the third place in the book but no longer matches "tide". The list is now Tide
    // and Low tide, which makes entry 1 below Low tide.
    EXPECT_EQ(chapterTitles(BookService::books()[0]), QStringList({"Tide", "Low tide", "Storm", "Shore"}));

    // confirmDeletes off: the second listed chapter goes at once.
    qobject_cast<PlumIconButton*>(screen.entries()[1]->actions()[1])->click();
    // Checked without any waiting: with no question to ask, the deletion is done by the time click
    // returns.
    EXPECT_EQ(openPlumPrompt(), nullptr);
    EXPECT_EQ(chapterTitles(BookService::books()[0]), QStringList({"Tide", "Storm", "Shore"}));

    // On, and the dialog dismissed: the chapter stays.
    PlumSettings::instance().confirmDeletes = true;
    qobject_cast<PlumIconButton*>(screen.entries()[0]->actions()[1])->click();
    // Must be taken while the dialog is still open. A QPointer turns null when the dialog is
    // destroyed, where a plain pointer would dangle.
    QPointer<QWidget> question = openDialog();
    const DialogSeen asked = answerDialog(clickOutside());
    EXPECT_EQ(asked.title, "Delete Chapter");
    EXPECT_EQ(asked.message, "Delete \"Tide\"?");
    // The question goes once the deletion has read its answer.
    EXPECT_TRUE(waitUntil([&] { return question.isNull(); }));
    // Meaningful only after the question has gone; checked sooner, the chapter could still be
    // there simply because the deletion had not resumed.
    EXPECT_EQ(chapterTitles(BookService::books()[0]), QStringList({"Tide", "Storm", "Shore"}));
}

TEST(BooksDetails, ViewModeHidesChangesAndOpensChildrenInTheCurrentMode)
{
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Foam"}}, {"Shore"}})});
    // The bare widget is the bottom of the stack, so the details screen has something beneath it
    // and children can be opened and closed above it.
    Stage stage(new QWidget);
    auto* screen = new BookDetailsScreen(BookService::books()[0]);
    stage.push(screen);

    EXPECT_EQ(screen->modeButton()->label(), "View Mode");
    screen->modeButton()->click();
    EXPECT_TRUE(screen->viewing());
    EXPECT_EQ(screen->modeButton()->label(), "Edit Mode");
    // Tested twice: the accessor gives null, and no visible button with that label is left
    // anywhere in the screen.
    EXPECT_EQ(screen->createButton(), nullptr);
    EXPECT_FALSE(buttonLabelled(screen, "Create Chapter"));
    for (PlumEntry* e : screen->entries())
        EXPECT_TRUE(e->actions().isEmpty()) << e->title().toStdString();

    // Search still works in view mode.
    typeSearch(*screen, "sho");
    EXPECT_EQ(titlesOf(screen->entries()), QStringList({"Shore"}));
    // Brings both chapters back, so that entries 0 and 1 below are Tide and Shore.
    typeSearch(*screen, "");

    struct Open {
        const char* name;
        std::function<void()> press;
        std::function<bool(QWidget*)> opened;
    };
    // Row order matters. The first three rows need view mode, and the last one switches to edit
    // mode before it taps. The lambdas call entries() when pressed, so they see the list as it is
    // then.
    const QList<Open> opens = {
        {"chapter in view mode", [&] { screen->entries()[0]->tap(); },
         [](QWidget* w) { auto* c = qobject_cast<ChapterDetailsScreen*>(w); return c && c->viewing(); }},
        {"table of contents", [&] { screen->contentsButton()->click(); },
         [](QWidget* w) { return qobject_cast<TableOfContentsScreen*>(w) != nullptr; }},
        {"my pages", [&] { screen->pagesButton()->click(); },
         [](QWidget* w) { return qobject_cast<MyPagesScreen*>(w) != nullptr; }},
        {"chapter in edit mode", [&] { screen->modeButton()->click(); screen->entries()[1]->tap(); },
         [](QWidget* w) { auto* c = qobject_cast<ChapterDetailsScreen*>(w); return c && !c->viewing(); }},
    };
    for (const Open& o : opens) {
        SCOPED_TRACE(o.name);
        o.press();
        EXPECT_TRUE(o.opened(stage.top()));
        stage.back();
        EXPECT_EQ(stage.top(), screen);
    }

    // A chapter created while a child is open shows here once it closes.
    screen->entries()[0]->tap();
    // Changes the library directly, bypassing the screen, which therefore has to notice the change
    // by itself.
    LibraryDocument::instance().createChapter(BookService::books()[0], QStringLiteral("Reef"));
    stage.back();
    ASSERT_TRUE(waitUntil([&] { return titlesOf(screen->entries()).contains("Reef"); }));
}

TEST(BooksDetails, ExportReportsWhereTheBookWentOrWhyNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("Dawn.pdf");
    const QString saveLocation = folder.filePath("copies");
    // The save location has to exist for its row to succeed. The folders in the last row are left
    // uncreated on purpose, so that writing there fails.
    QDir().mkpath(saveLocation);

    struct Case {
        const char* name;
        std::optional<QString> dialogAnswer;
        QString saveLocation;
        QString message;
        QString fileWritten;
    };
    // A file picked in the dialog is reported as an encoded URL, while the fallback is reported as
    // a plain path ending in the book's title plus ".pdf". An empty fileWritten skips the file
    // check.
    const QList<Case> cases = {
        {"file chosen", chosen, "", "Exported to " + QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded), chosen},
        {"cancelled, no save location", std::nullopt, "", "Export cancelled.", ""},
        {"cancelled, save location set", std::nullopt, saveLocation, "Exported to " + saveLocation + "/Dawn.pdf",
         saveLocation + "/Dawn.pdf"},
        {"file cannot be written", folder.filePath("missing/folder/Dawn.pdf"), "", "The book could not be exported.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what earlier rows wrote; a leftover PDF would let the file check pass without an
        // export.
        QFile::remove(chosen);
        QFile::remove(saveLocation + "/Dawn.pdf");
        freshLibrary({makeBook("Dawn", "Ann", {{"Tide", {"Foam"}}})});
        PlumSettings::instance().saveLocation = c.saveLocation;
        // A new user for each row, because a gate opens once.
        SlowUser& user = SlowUser::install();
        user.saveAnswers.push_back(c.dialogAnswer);

        BookDetailsScreen screen(BookService::books()[0]);
        showScreen(screen);
        screen.exportButton()->click();
        // Already true when click returns, before any event has been processed, which is what lets
        // the second click be ignored.
        EXPECT_TRUE(screen.exporting());
        EXPECT_EQ(screen.exportButton()->label(), "Exporting...");
        screen.exportButton()->click();  // ignored while one runs
        EXPECT_EQ(screen.modeButton()->label(), "View Mode");
        screen.modeButton()->click();  // the rest of the screen keeps working
        EXPECT_TRUE(screen.viewing());
        ASSERT_TRUE(waitUntil([&] { return user.saveCalls.size() == 1; }, 20000));
        user.answerNow();

        ASSERT_TRUE(waitUntil([&] { return !screen.exporting(); }, 20000));
        // Counted again at the end: a second export started by the extra click would have shown up
        // here as a second dialog.
        EXPECT_EQ(user.saveCalls.size(), 1);
        EXPECT_EQ(screen.exportButton()->label(), "Export To PDF");
        EXPECT_EQ(currentPlumMessage(), c.message);
        // Together with the line above this proves a single message, with none queued behind it.
        EXPECT_TRUE(pendingPlumMessages().isEmpty());
        if (!c.fileWritten.isEmpty()) {
            QFile pdf(c.fileWritten);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            // The five bytes that open a PDF file. This shows that a PDF was written, not what is
            // on its pages.
            EXPECT_TRUE(pdf.read(5) == "%PDF-");
        }
        PlatformSeam::install(nullptr);
    }
    // The settings object outlives the test, so the save location must not leak into the next one.
    PlumSettings::instance().resetForTesting();
}

// Deletes the screen while its export is suspended at the dialog, then lets the export run to its
// end without it.
TEST(BooksDetails, ClosedDuringAnExportShowsNoMessage)
{
    freshLibrary({makeBook("Dawn", "", {{"Tide", {"Foam"}}})});
    SlowUser& user = SlowUser::install();
    // A cancelled dialog with no save location would normally report "Export cancelled.", so the
    // silence checked below really comes from the closed screen.
    user.saveAnswers.push_back(std::nullopt);
    auto* screen = new BookDetailsScreen(BookService::books()[0]);
    // Called directly instead of through the button, so that the test holds the task and can wait
    // for it after the screen is gone.
    auto task = screen->exportPdf();
    ASSERT_TRUE(waitUntil([&] { return user.saveCalls.size() == 1; }, 20000));
    delete screen;
    user.answerNow();
    // Without this wait the message checks could run before the export had resumed, and would pass
    // for the wrong reason.
    finish(task);
    EXPECT_EQ(currentPlumMessage(), "");
    EXPECT_TRUE(pendingPlumMessages().isEmpty());
    PlatformSeam::install(nullptr);
}
