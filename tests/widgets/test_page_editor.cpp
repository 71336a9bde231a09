// The page editor: panels, modes, saving on every way out, adding, replacing and removing media.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/page_editor_screen.h"
#include "widgets/art_backdrop.h"
#include "widgets/media_block.h"
#include "widgets/media_view_io.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {

// An omitted path or name is derived from the id: item("g", "gif") gets the path /nowhere/g and
// the name g.bin. No such file is created, so use this form only where the test looks at the list
// and not at the disk.
MediaItem item(const QString& id, const QString& kind, const QString& path = {}, const QString& name = {})
{
    return {id, kind, path.isEmpty() ? QStringLiteral("/nowhere/") + id : path, name.isEmpty() ? id + QStringLiteral(".bin") : name};
}

// Keeps the order of the blocks, so comparing the result with a list checks the order on screen as
// well as the content. The overload below does the same for the stored order, which can differ.
QStringList idsOf(const QList<MediaBlock*>& blocks)
{
    QStringList out;
    for (MediaBlock* b : blocks)
        out << b->item().id;
    return out;
}

QStringList idsOf(const QList<MediaItem>& items)
{
    QStringList out;
    for (const MediaItem& m : items)
        out << m.id;
    return out;
}

// isVisibleTo(root) asks whether a label would show if root were shown. Labels hidden inside root
// are left out, and the result does not depend on root itself being on screen.
QStringList texts(QWidget* root)
{
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

// The pending list does not hold the message now on display, so that one is put in front. The
// result runs from oldest to newest, and an empty list means nothing has been reported since the
// last clear.
QStringList allMessages()
{
    QStringList all = pendingPlumMessages();
    if (!currentPlumMessage().isEmpty())
        all.prepend(currentPlumMessage());
    return all;
}

// Gives each test its own temporary folder, store and one-page library. The page starts with text
// and no media, and tests fill page->media before they build the screen.
class PageEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(media);
        // The store lives inside the temporary folder, so storedLibrary() stays empty until the
        // test itself causes a save.
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        platform = &ScriptedPlatform::install(docs);
        page = std::make_shared<PageModel>(QStringLiteral("The Lighthouse"), QStringLiteral("Once, by the sea."));
        auto book = makeBook(QStringLiteral("Tides"));
        // The chapter holds the same page object as the fixture, so what the editor writes into
        // page is also what a save of the book would contain.
        book->chapters.append(std::make_shared<Chapter>(QStringLiteral("One"), QList<PagePtr>{page}));
        freshLibrary({book});
    }
    void TearDown() override
    {
        // Saves started by closing screens land in this test's store, not the next one's.
        QCoro::waitFor(LibraryDocument::instance().flush());
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        // Messages are global and would otherwise be counted by the next test, which compares
        // whole message lists.
        clearPlumMessagesForTesting();
    }
    // A stored copy in the media folder, as pick makes it.
    QString stored(const QString& id, const QString& name)
    {
        // For id 101 and name one.mp3 this gives 101-one.mp3 in the media folder. The file is
        // closed when f goes out of scope, so the bytes are on disk before the path is used.
        const QString path = media + u'/' + id + u'-' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        return path;
    }
    // Creates a file beside the docs folder and not in the media folder, so it stands for a file
    // of the user's own that the app has to copy and must not delete.
    QString source(const QString& name)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picked");
        return path;
    }

    // Members are initialised in the order they are declared: docs is built from tmp and media
    // from docs, so these three lines must keep their order. tmp is also destroyed after them,
    // which removes the folder once TearDown has finished.
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    QString media = docs + QStringLiteral("/plumleaf_media");
    ScriptedPlatform* platform = nullptr;
    PagePtr page;
};
} // namespace

TEST_F(PageEditorTest, MediaAreListedByKindRankKeepingStoredOrderWithinAKind)
{
    // The stored order is deliberately mixed. Sorting by kind has to move the sounds from the end
    // to the front, while a1 stays before a2 because equal kinds keep their stored order.
    page->media = {item("g", "gif"), item("i", "image"), item("s", "sticker"), item("v", "video"), item("a1", "audio"), item("a2", "audio")};
    PageEditorScreen screen(page, false);
    EXPECT_EQ(idsOf(screen.mediaBlocks()), (QStringList{"a1", "a2", "v", "i", "g", "s"}));
    // The sticker is a kind outside audio, video, image and GIF. It sorts last, at index 5, and
    // still gets a play button, with the video wording.
    EXPECT_EQ(screen.mediaBlocks()[5]->playButton()->label(), QStringLiteral("Play Video"));
}

TEST_F(PageEditorTest, EmptyPageTextsInBothModes)
{
    page->content.clear();
    // View mode runs first on purpose. Its screen closes at the end of the first pass, and the
    // edit pass then opens the same page, so the check for empty writing below would also fail if
    // the view-mode filler sentence had been stored as the page's text.
    for (bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "view");
        PageEditorScreen screen(page, edit);
        screen.resize(1376, 768);
        screen.show();
        const QStringList shown = texts(screen.mediaPanel());
        if (edit) {
            EXPECT_TRUE(buttonLabelled(&screen, QStringLiteral("+  Add Media")));
            EXPECT_TRUE(buttonLabelled(&screen, QStringLiteral("Save Page")));
            EXPECT_TRUE(buttonLabelled(&screen, QStringLiteral("View Mode")));
            // Comparing the whole list, not just looking for the sentence, also proves that no
            // other visible label is in the panel.
            EXPECT_EQ(shown, QStringList{QStringLiteral("Audio, video, images, and GIFs appear here.")});
            EXPECT_FALSE(screen.writing()->isReadOnly());
            EXPECT_EQ(screen.writing()->placeholderText(), QStringLiteral("Begin your tale at the top of the page..."));
            EXPECT_TRUE(screen.writing()->toPlainText().isEmpty());
        } else {
            EXPECT_FALSE(buttonLabelled(&screen, QStringLiteral("+  Add Media")));
            EXPECT_FALSE(buttonLabelled(&screen, QStringLiteral("Save Page")));
            EXPECT_TRUE(buttonLabelled(&screen, QStringLiteral("Edit Mode")));
            EXPECT_EQ(shown, QStringList{QStringLiteral("This page has no media.")});
            EXPECT_TRUE(screen.writing()->isReadOnly());
            // Here the sentence is real text in the widget and not a placeholder, so code that
            // saves the editor's text must tell it apart from the user's writing.
            EXPECT_EQ(screen.writing()->toPlainText(), QStringLiteral("This page has no writing yet."));
        }
    }
}

TEST_F(PageEditorTest, UnsavedWritingSurvivesTheModeSwitchAndBackStoresItInViewMode)
{
    auto* root = new QWidget;  // the stack owns its screens
    Stage stage(root);
    auto* screen = new PageEditorScreen(page, true);
    stage.push(screen);
    // A new text editor has its cursor at the start, so without this the typed words would land
    // before "Once".
    screen->writing()->moveCursor(QTextCursor::End);
    typeText(screen->writing(), QStringLiteral(" A gull cried."));

    buttonLabelled(screen, QStringLiteral("View Mode"))->click();
    EXPECT_TRUE(screen->readOnly());
    EXPECT_EQ(screen->writing()->toPlainText(), QStringLiteral("Once, by the sea. A gull cried."));
    EXPECT_EQ(page->content, QStringLiteral("Once, by the sea."));  // the switch does not save
    EXPECT_FALSE(storedLibrary());

    buttonLabelled(screen, QStringLiteral("Back"))->click();
    // The stack reports the screen below as its top at once, without waiting for the closing
    // screen to fade.
    EXPECT_EQ(stage.top(), root);
    // The page object is updated during the click itself. Only the write to the store runs on
    // afterwards, which is why the next line waits and this one does not.
    EXPECT_EQ(page->content, QStringLiteral("Once, by the sea. A gull cried."));
    ASSERT_TRUE(waitUntil([] { return storedLibrary().has_value(); }));
    EXPECT_TRUE(storedLibrary()->contains(QStringLiteral("A gull cried.")));
}

TEST_F(PageEditorTest, ClosingWithoutBackStoresTheWritingToo)
{
    auto screen = std::make_unique<PageEditorScreen>(page, true);
    screen->writing()->setPlainText(QStringLiteral("Written, never saved."));
    // Destroying the screen is the only trigger here: no button, no mode switch and no stack. The
    // text must reach the page before the destructor returns, and the store write must be able to
    // finish without the screen.
    screen.reset();
    EXPECT_EQ(page->content, QStringLiteral("Written, never saved."));
    ASSERT_TRUE(waitUntil([] { return storedLibrary().has_value(); }));
    EXPECT_TRUE(storedLibrary()->contains(QStringLiteral("Written, never saved.")));
}

TEST_F(PageEditorTest, SavePageAndCtrlSReportTheOutcome)
{
    PageEditorScreen screen(page, true);
    screen.resize(1376, 768);
    screen.show();
    screen.writing()->setPlainText(QStringLiteral("First draft."));
    buttonLabelled(&screen, QStringLiteral("Save Page"))->click();
    ASSERT_TRUE(waitUntil([] { return !allMessages().isEmpty(); }));
    EXPECT_EQ(allMessages(), QStringList{QStringLiteral("Page Saved")});
    // No wait is needed, because the success message may appear only after the store holds the
    // text.
    EXPECT_TRUE(storedLibrary()->contains(QStringLiteral("First draft.")));

    // A store that refuses: the message says so and the text stays in the page and the editor.
    clearPlumMessagesForTesting();
    // The open store is closed first, so that the next save has to open the new path and fails
    // there.
    PreferencesStore::closeForTesting();
    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // The parent of this path is a plain file, so no database can be created under it. This makes
    // the save fail in the same way on every run.
    PreferencesStore::setDatabasePathForTesting(blocker.fileName() + QStringLiteral("/prefs.sqlite3"));
    screen.writing()->setPlainText(QStringLiteral("Second draft."));
    // Shortcuts depend on the active window and the focused widget. Focus goes to the text editor
    // because Ctrl+S has to work while the user is typing.
    screen.activateWindow();
    screen.writing()->setFocus();
    QTest::keyClick(screen.writing(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return !allMessages().isEmpty(); }));
    EXPECT_EQ(allMessages(), QStringList{QStringLiteral("The page could not be saved.")});
    // A failed save does not roll the page back: memory keeps the second draft, so a later save
    // can still store it.
    EXPECT_EQ(page->content, QStringLiteral("Second draft."));
    EXPECT_EQ(screen.writing()->toPlainText(), QStringLiteral("Second draft."));
}

TEST_F(PageEditorTest, AddingMediaReplacesEveryItemOfThatKindAndDeletesTheirCopies)
{
    // As read from a library file: two sounds, a picture and a GIF.
    const QString song1 = stored("101", "one.mp3"), song2 = stored("102", "two.mp3");
    const QString picture = stored("103", "old.png"), gif = stored("104", "dance.gif");
    // The two sounds are separated by the picture, so replacing audio has to find every match and
    // not just the first or a neighbouring run.
    page->media = {item("101", "audio", song1), item("103", "image", picture), item("102", "audio", song2), item("104", "gif", gif)};
    PageEditorScreen screen(page, true);
    screen.resize(1376, 768);
    screen.show();

    // Through the dialog: "Add Audio".
    platform->fileAnswers.push_back(PickedFile{QStringLiteral("new.wav"), source(QStringLiteral("new.wav"))});
    // The coroutine runs until the dialog waits for an answer and then hands control back. The
    // test can therefore press a button before it waits for the task to end; waiting here directly
    // would never finish.
    QCoro::Task<void> choosing = screen.chooseMedia();
    ASSERT_TRUE(waitUntil([&] { return screen.mediaChoiceDialog() && screen.mediaChoiceDialog()->isVisible(); }));
    EXPECT_TRUE(texts(screen.mediaChoiceDialog()).contains(QStringLiteral("Add to the page")));
    buttonLabelled(screen.mediaChoiceDialog(), QStringLiteral("Add Audio"))->click();
    QCoro::waitFor(std::move(choosing));

    // The replaced copies stay while the replacement can be undone.
    EXPECT_TRUE(QFileInfo::exists(song1));
    EXPECT_TRUE(QFileInfo::exists(song2));
    // Four items less two sounds plus one new sound leaves three. The new item goes to the end of
    // the stored list, although the screen shows it first.
    ASSERT_EQ(page->media.size(), 3);
    const MediaItem added = page->media.last();
    EXPECT_EQ(added.kind, QStringLiteral("audio"));
    EXPECT_EQ(added.name, QStringLiteral("new.wav"));
    EXPECT_TRUE(QFileInfo::exists(added.path));
    EXPECT_EQ(idsOf(screen.mediaBlocks()), (QStringList{added.id, "103", "104"}));
    // The store is searched for the new id, since the save triggered by adding media finishes
    // later than the change to the page.
    ASSERT_TRUE(waitUntil([&] { return storedLibrary() && storedLibrary()->contains(added.id); }));

    // A GIF chosen through "Add Image" is an image: it replaces the picture, not the GIF.
    platform->fileAnswers.push_back(PickedFile{QStringLiteral("wave.gif"), source(QStringLiteral("wave.gif"))});
    QCoro::waitFor(screen.addMedia(QStringLiteral("image")));
    EXPECT_TRUE(QFileInfo::exists(gif));
    EXPECT_EQ(page->media.size(), 3);
    // The stored list was 103, 104, new sound. Taking out 103 and appending the new picture leaves
    // 104 at index 0.
    EXPECT_EQ(page->media[0].id, QStringLiteral("104"));
    EXPECT_EQ(page->media.last().kind, QStringLiteral("image"));
    EXPECT_EQ(page->media.last().name, QStringLiteral("wave.gif"));
    EXPECT_EQ(idsOf(screen.mediaBlocks()), (QStringList{added.id, page->media.last().id, "104"}));
    EXPECT_TRUE(allMessages().isEmpty());

    // Once nothing can be undone (the app closes), the replaced copies go.
    EXPECT_TRUE(QCoro::waitFor(LibraryDocument::instance().close()).ok());
    for (const QString& gone : {song1, song2, picture})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    // The GIF was never replaced, so the clean-up must pass over it even though a file with a .gif
    // name was added.
    EXPECT_TRUE(QFileInfo::exists(gif));
    EXPECT_TRUE(QFileInfo::exists(added.path));
}

TEST_F(PageEditorTest, NoFileChosenOrOneThatCannotBeKeptChangesNothing)
{
    page->media = {item("1", "audio", stored("1", "a.mp3"))};
    // A copy taken before the screen exists, used to show that the failed attempts below leave
    // ids, paths and order alone.
    const QList<MediaItem> before = page->media;
    PageEditorScreen screen(page, true);
    screen.resize(1376, 768);
    screen.show();
    // No answer was queued on the scripted platform, which counts as cancelling the file dialog.
    QCoro::waitFor(screen.addMedia(QStringLiteral("audio")));  // the user cancels the file dialog
    EXPECT_EQ(allMessages(), QStringList{QStringLiteral("No file was selected.")});
    EXPECT_EQ(page->media, before);

    // A dismissed choice dialog asks for no file at all.
    QCoro::Task<void> choosing = screen.chooseMedia();
    ASSERT_TRUE(waitUntil([&] { return screen.mediaChoiceDialog() != nullptr; }));
    screen.mediaChoiceDialog()->reject();
    QCoro::waitFor(std::move(choosing));
    // The one call comes from the cancelled attempt above, so dismissing the choice dialog has
    // added none.
    EXPECT_EQ(platform->fileCalls.size(), 1);
    EXPECT_EQ(page->media, before);

    // A file that cannot be copied (gone between the pick and the copy) is not kept, and the
    // writer is told so.
    clearPlumMessagesForTesting();
    // This path is never created, so the copy fails after the pick itself has succeeded.
    platform->fileAnswers.push_back(PickedFile{QStringLiteral("gone.mp3"), tmp.filePath(QStringLiteral("gone.mp3"))});
    QCoro::waitFor(screen.addMedia(QStringLiteral("audio")));
    EXPECT_EQ(allMessages(), QStringList{QStringLiteral("The file could not be added to the page.")});
    EXPECT_EQ(page->media, before);
    // The folder still holds just the original sound, so a failed copy leaves no partial file
    // behind. The old sound must not be removed before its replacement has been copied.
    EXPECT_EQ(QDir(media).entryList(QDir::Files), QStringList{QStringLiteral("1-a.mp3")});
}

// Follows a removal through refusal, confirmation and undo, then repeats it without confirmation.
// The files stay on disk as long as the removal can be taken back, and closing the library decides
// which of them go.
TEST_F(PageEditorTest, RemovingMediaAsksFirstWhenConfirmationIsOn)
{
    const QString song = stored("1", "Song of the sea.mp3"), picture = stored("2", "cliff.png");
    page->media = {item("1", "audio", song, "Song of the sea.mp3"), item("2", "image", picture, "cliff.png")};
    PageEditorScreen screen(page, true);
    screen.resize(1376, 768);
    screen.show();

    // Refused: nothing changes.
    screen.mediaBlocks()[0]->deleteButton()->click();
    const DialogSeen seen = answerDialog(pressCancel());
    EXPECT_EQ(seen.title, QStringLiteral("Remove Media"));
    EXPECT_EQ(seen.message, QStringLiteral("Remove \"Song of the sea.mp3\" from this page?"));
    EXPECT_EQ(page->media.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(song));

    screen.mediaBlocks()[0]->deleteButton()->click();
    answerDialog(pressDelete());
    ASSERT_TRUE(waitUntil([&] { return page->media.size() == 1; }));
    EXPECT_EQ(idsOf(page->media), QStringList{"2"});
    EXPECT_EQ(idsOf(screen.mediaBlocks()), QStringList{"2"});
    // The item has left the page, but its file must stay, or Undo would bring back an entry with
    // nothing behind it.
    EXPECT_TRUE(QFileInfo::exists(song));

    // The message line offers to take it back.
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("\"Song of the sea.mp3\" removed."));
    // The button is looked up by object name from the window, because the message line does not
    // belong to the media panel.
    auto* undo = screen.window()->findChild<PlumButton*>(QStringLiteral("plumMessageAction"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->label(), QStringLiteral("Undo"));
    undo->click();
    // The item returns to its old place at the front. Appending it would give 2, 1.
    EXPECT_EQ(idsOf(page->media), (QStringList{"1", "2"}));
    EXPECT_EQ(idsOf(screen.mediaBlocks()), (QStringList{"1", "2"}));

    // With confirmation off the item goes at once.
    PlumSettings::instance().confirmDeletes = false;
    screen.mediaBlocks()[1]->deleteButton()->click();
    EXPECT_FALSE(openPlumPrompt());
    // No wait is needed without a prompt: the item is gone as soon as the click returns, and only
    // the store write follows later.
    EXPECT_EQ(idsOf(page->media), QStringList{"1"});
    ASSERT_TRUE(waitUntil([] { return storedLibrary() && !storedLibrary()->contains(QStringLiteral("cliff.png")); }));
    EXPECT_TRUE(QFileInfo::exists(picture));  // until the removal cannot be undone
    EXPECT_TRUE(QCoro::waitFor(LibraryDocument::instance().close()).ok());
    EXPECT_FALSE(QFileInfo::exists(picture));
    // The removal of the song was undone, so closing must not delete its file along with the
    // picture's.
    EXPECT_TRUE(QFileInfo::exists(song));
}

TEST_F(PageEditorTest, RemovingAnItemThatPointsOutsideTheMediaFolderKeepsThatFile)
{
    PlumSettings::instance().confirmDeletes = false;
    const QString thesis = source(QStringLiteral("thesis.odt"));
    // The item points straight at the user's own file, as if it had never been copied into the
    // media folder.
    page->media = {item("1", "image", thesis, "thesis.odt")};
    PageEditorScreen screen(page, true);
    screen.mediaBlocks()[0]->deleteButton()->click();
    EXPECT_TRUE(page->media.isEmpty());
    EXPECT_TRUE(QCoro::waitFor(LibraryDocument::instance().close()).ok());
    // Checked after close, since that is when the files of removed items are deleted. Being listed
    // on a page does not make a file the app's to delete; it must lie in the media folder.
    EXPECT_TRUE(QFileInfo::exists(thesis));
}
