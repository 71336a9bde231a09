#include "document/library_document.h"
#include "scripted_platform.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/store_keys.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace plumleaf;

namespace {

// A private documents folder and store, an empty document, and a small library in it.
struct Sandbox {
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    QString mediaFolder = docs + QStringLiteral("/plumleaf_media");
    QString dbPath = tmp.filePath(QStringLiteral("data/prefs.sqlite3"));
    LibraryDocument& doc = LibraryDocument::instance();

    Sandbox()
    {
        QDir().mkpath(mediaFolder);
        PreferencesStore::setDatabasePathForTesting(dbPath);
        test::ScriptedPlatform::install(docs);
        PlumSettings::instance().resetForTesting();
        doc.resetForTesting();
    }
    ~Sandbox()
    {
        QCoro::waitFor(doc.flush());
        doc.resetForTesting();
        PreferencesStore::closeForTesting();
        PlatformSeam::install(nullptr);
    }
    // A stored media copy in our media folder.
    MediaItem media(const QString& id, const QString& kind)
    {
        const QString path = mediaFolder + QStringLiteral("/%1-%2.bin").arg(id, kind);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("bytes");
        return MediaItem{id, kind, path, kind + QStringLiteral(".bin")};
    }
    // Book "B" with chapters "C1" (pages "P1", "P2", the first with text and an image) and "C2".
    BookPtr fill()
    {
        const BookPtr book = doc.createBook(QStringLiteral("B"), QStringLiteral("about"), QStringLiteral("me"));
        const ChapterPtr c1 = doc.createChapter(book, QStringLiteral("C1"));
        doc.createChapter(book, QStringLiteral("C2"));
        const PagePtr p1 = doc.createPage(c1, QStringLiteral("P1"));
        doc.createPage(c1, QStringLiteral("P2"));
        doc.setPageText(p1, QStringLiteral("Once upon a time"));
        doc.putMedia(p1, media(QStringLiteral("1"), QStringLiteral("image")));
        doc.undoStack()->clear();
        return book;
    }
    void refuseStoreWrites(bool refuse)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &db), SQLITE_OK);
        const char* sql = refuse ? "CREATE TRIGGER refuse_insert BEFORE INSERT ON prefs BEGIN SELECT RAISE(ABORT, 'no'); END;"
                                   "CREATE TRIGGER refuse_update BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'no'); END;"
                                 : "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

QString libraryText()
{
    return fromUtf8(encodeLibrary(LibraryDocument::instance().books()));
}

QString storedText()
{
    return PreferencesStore::getNow(store_keys::books).value_or(QString());
}

enum class Signal { Books, Book, Chapter, Page };

struct EditCase {
    const char* name;
    Signal announces;
    std::function<void(Sandbox&, const BookPtr&)> edit;
};

const EditCase kEdits[] = {
    {"create book", Signal::Books, [](Sandbox& s, const BookPtr&) { s.doc.createBook(QStringLiteral("New"), {}, {}); }},
    {"rename book", Signal::Book, [](Sandbox& s, const BookPtr& b) { s.doc.renameBook(b, QStringLiteral("B2")); }},
    {"delete book", Signal::Books, [](Sandbox& s, const BookPtr& b) { s.doc.deleteBook(b); }},
    {"create chapter", Signal::Book, [](Sandbox& s, const BookPtr& b) { s.doc.createChapter(b, QStringLiteral("C3")); }},
    {"rename chapter", Signal::Chapter,
     [](Sandbox& s, const BookPtr& b) { s.doc.renameChapter(b->chapters[1], QStringLiteral("Two")); }},
    {"delete chapter", Signal::Book, [](Sandbox& s, const BookPtr& b) { s.doc.deleteChapter(b, b->chapters[0]); }},
    {"move chapter", Signal::Book, [](Sandbox& s, const BookPtr& b) { s.doc.moveChapter(b, 1, 0); }},
    {"create page", Signal::Chapter,
     [](Sandbox& s, const BookPtr& b) { s.doc.createPage(b->chapters[1], QStringLiteral("P3")); }},
    {"rename page", Signal::Page,
     [](Sandbox& s, const BookPtr& b) { s.doc.renamePage(b->chapters[0]->pages[1], QStringLiteral("Two")); }},
    {"delete page", Signal::Chapter,
     [](Sandbox& s, const BookPtr& b) { s.doc.deletePage(b->chapters[0], b->chapters[0]->pages[0]); }},
    {"move page", Signal::Chapter, [](Sandbox& s, const BookPtr& b) { s.doc.movePage(b->chapters[0], 0, 1); }},
    {"set page text", Signal::Page,
     [](Sandbox& s, const BookPtr& b) { s.doc.setPageText(b->chapters[0]->pages[0], QStringLiteral("The end")); }},
    {"replace media", Signal::Page,
     [](Sandbox& s, const BookPtr& b) {
         s.doc.putMedia(b->chapters[0]->pages[0], s.media(QStringLiteral("2"), QStringLiteral("image")));
     }},
    {"remove media", Signal::Page,
     [](Sandbox& s, const BookPtr& b) {
         const PagePtr page = b->chapters[0]->pages[0];
         s.doc.removeMedia(page, page->media[0]);
     }},
};

class DocumentEdit : public ::testing::TestWithParam<EditCase> {};

// Each edit changes the library, announces it, is saved, and undo/redo give back both states.
TEST_P(DocumentEdit, AppliesAnnouncesSavesAndUndoes)
{
    Sandbox box;
    const BookPtr book = box.fill();
    QCoro::waitFor(box.doc.flush());
    const QString before = libraryText();

    QSignalSpy books(&box.doc, &LibraryDocument::booksChanged);
    QSignalSpy bookSpy(&box.doc, &LibraryDocument::bookChanged);
    QSignalSpy chapters(&box.doc, &LibraryDocument::chapterChanged);
    QSignalSpy pages(&box.doc, &LibraryDocument::pageChanged);
    GetParam().edit(box, book);
    const QString after = libraryText();
    ASSERT_NE(after, before);
    const int counts[] = {int(books.count()), int(bookSpy.count()), int(chapters.count()), int(pages.count())};
    EXPECT_EQ(counts[int(GetParam().announces)], 1);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 1);

    EXPECT_TRUE(QCoro::waitFor(box.doc.flush()).ok());
    EXPECT_EQ(storedText(), after);

    box.doc.undoStack()->undo();
    EXPECT_EQ(libraryText(), before);
    EXPECT_TRUE(QCoro::waitFor(box.doc.flush()).ok());
    EXPECT_EQ(storedText(), before);

    box.doc.undoStack()->redo();
    EXPECT_EQ(libraryText(), after);
    EXPECT_TRUE(QCoro::waitFor(box.doc.flush()).ok());
    EXPECT_EQ(storedText(), after);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DocumentEdit, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(Document, EditsThatChangeNothingAreNoEdits)
{
    Sandbox box;
    const BookPtr book = box.fill();
    const ChapterPtr c1 = book->chapters[0];
    const PagePtr p1 = c1->pages[0];
    box.doc.renameBook(book, book->title);
    box.doc.setPageText(p1, p1->content);
    box.doc.moveChapter(book, 0, 0);
    box.doc.movePage(c1, 0, 5);
    box.doc.deletePage(book->chapters[1], p1);  // not that chapter's page
    box.doc.removeMedia(p1, MediaItem{QStringLiteral("9"), QStringLiteral("audio"), QStringLiteral("x"), {}});
    EXPECT_EQ(box.doc.undoStack()->count(), 0);
}

// A record that an undo took out of the library takes no edits: they would be stored nowhere
// and would drop the redo that brings it back.
TEST(Document, RecordsTakenOutByAnUndoTakeNoEditsAndComeBackWithRedo)
{
    Sandbox box;
    const BookPtr book = box.fill();
    const ChapterPtr chapter = box.doc.createChapter(book, QStringLiteral("C3"));
    box.doc.undoStack()->undo();
    box.doc.renameChapter(chapter, QStringLiteral("Lost"));
    EXPECT_EQ(box.doc.createPage(chapter, QStringLiteral("Lost page")), nullptr);
    box.doc.deleteChapter(book, chapter);
    ASSERT_TRUE(box.doc.undoStack()->canRedo());
    box.doc.undoStack()->redo();
    EXPECT_EQ(book->chapters.last(), chapter);
    EXPECT_EQ(chapter->title, QStringLiteral("C3"));
    EXPECT_TRUE(chapter->pages.isEmpty());
}

// A burst of edits in one turn of the event loop is one write; edits made while a save runs are
// written together by one more; what is stored at the end is the last state.
TEST(Document, BurstsOfEditsAreCoalescedAndTheLastStateWins)
{
    Sandbox box;
    const BookPtr book = box.fill();
    QCoro::waitFor(box.doc.flush());
    const PagePtr page = book->chapters[0]->pages[0];

    const int start = box.doc.saveCount();
    for (int i = 0; i < 50; ++i)
        box.doc.setPageText(page, QStringLiteral("draft %1").arg(i));
    EXPECT_TRUE(QCoro::waitFor(box.doc.flush()).ok());
    EXPECT_EQ(box.doc.saveCount() - start, 1);
    EXPECT_EQ(page->content, QStringLiteral("draft 49"));
    EXPECT_EQ(storedText(), libraryText());

    // Edits spread over turns while saves are running.
    const int second = box.doc.saveCount();
    for (int i = 0; i < 50; ++i) {
        box.doc.renameBook(book, QStringLiteral("Title %1").arg(i));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QCoro::waitFor(box.doc.flush()).ok());
    EXPECT_LT(box.doc.saveCount() - second, 50);
    EXPECT_EQ(book->title, QStringLiteral("Title 49"));
    EXPECT_EQ(storedText(), libraryText());
}

// A refused store write is told once, keeps the library in memory, never counts as saved, and
// the next save writes it.
TEST(Document, AFailedSaveIsToldOnceAndRetriedByTheNextSave)
{
    Sandbox box;
    const BookPtr book = box.fill();
    QCoro::waitFor(box.doc.flush());
    box.refuseStoreWrites(true);
    QSignalSpy problems(&box.doc, &LibraryDocument::saveProblem);

    box.doc.renameBook(book, QStringLiteral("First"));
    SaveReport report = QCoro::waitFor(box.doc.flush());
    EXPECT_FALSE(report.stored);
    box.doc.renameBook(book, QStringLiteral("Second"));
    report = QCoro::waitFor(box.doc.flush());
    EXPECT_FALSE(report.ok());
    ASSERT_EQ(problems.count(), 1);
    EXPECT_FALSE(problems[0][0].toString().isEmpty());
    EXPECT_EQ(book->title, QStringLiteral("Second"));

    box.refuseStoreWrites(false);
    report = QCoro::waitFor(box.doc.flush());  // no new edit: the unsaved library is written again
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(storedText(), libraryText());
}

// Removed media stays on disk while the removal can be undone; once it cannot, and a library
// without it is stored, the copy goes. An added item whose addition was undone and then dropped
// from the history goes too.
TEST(Document, StoredMediaGoesOnlyWhenItsRemovalCannotBeUndone)
{
    Sandbox box;
    const BookPtr book = box.fill();
    const PagePtr page = book->chapters[0]->pages[0];
    const MediaItem picture = page->media[0];

    box.doc.removeMedia(page, picture);
    QCoro::waitFor(box.doc.flush());
    EXPECT_TRUE(QFile::exists(picture.path));
    box.doc.undoStack()->undo();
    EXPECT_EQ(page->media, QList<MediaItem>{picture});

    const MediaItem sound = box.media(QStringLiteral("3"), QStringLiteral("audio"));
    box.doc.putMedia(page, sound);
    box.doc.undoStack()->undo();
    box.doc.renamePage(page, QStringLiteral("Renamed"));  // drops the undone addition from the history
    QCoro::waitFor(box.doc.flush());
    EXPECT_FALSE(QFile::exists(sound.path));
    EXPECT_TRUE(QFile::exists(picture.path));

    box.doc.removeMedia(page, picture);
    EXPECT_TRUE(QCoro::waitFor(box.doc.close()).ok());
    EXPECT_FALSE(QFile::exists(picture.path));
    EXPECT_EQ(box.doc.undoStack()->count(), 0);
}

// Closing commits what open editors hold; when the store refuses it, the text goes to a rescue
// file beside the library copy and the report says where.
TEST(Document, CloseKeepsTheLibraryInARescueFileWhenTheSaveFails)
{
    Sandbox box;
    const BookPtr book = box.fill();
    const PagePtr page = book->chapters[0]->pages[0];
    QCoro::waitFor(box.doc.flush());
    box.refuseStoreWrites(true);
    QObject editor;
    QObject::connect(&box.doc, &LibraryDocument::committing, &editor,
                     [&] { box.doc.setPageText(page, QStringLiteral("typed just before closing")); });

    const SaveReport report = QCoro::waitFor(box.doc.close());
    EXPECT_FALSE(report.stored);
    ASSERT_FALSE(report.keptIn.isEmpty());
    EXPECT_EQ(QFileInfo(report.keptIn).absolutePath(), box.docs + QStringLiteral("/plumleaf"));
    EXPECT_TRUE(report.problem().contains(report.keptIn));
    QFile rescue(report.keptIn);
    ASSERT_TRUE(rescue.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(rescue.readAll()), libraryText());
    EXPECT_TRUE(libraryText().contains(QStringLiteral("typed just before closing")));
    box.refuseStoreWrites(false);
}
} // namespace
