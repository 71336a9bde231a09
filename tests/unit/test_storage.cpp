/*
 * Exercises how a book library and its settings are kept: a SQLite key/value store, a copy in the
 * documents folder, and an optional second copy at a chosen save location. Nearly every scenario
 * builds a Sandbox, which points the process-wide store, platform seam, settings object and book
 * list at a temporary directory. It then seeds state through a save or raw bytes, runs a load or
 * save to its end with QCoro::waitFor, and compares memory, store and files. Because that state is
 * global, the Sandbox has to come before the services are used. Failures are provoked with a
 * second SQLite connection, permissions, a file size limit or damaged bytes, and recovery is
 * usually checked afterwards.
 */
#include "main/app_main.h"
#include "scripted_platform.h"
#include "services/book_service.h"
#include "services/local_files_io.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/storage_service.h"
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

using namespace plumleaf;

namespace {

// The tests seed and inspect the store under these keys without going through the services, so
// they must stay equal to the keys the services use.
const QString kBooks = QStringLiteral("plumleaf_books");
const QString kSettings = QStringLiteral("plumleaf_settings");
// The save location is kept twice: inside the settings JSON and alone under this key. Loading
// falls back to this one when the settings text is absent or unreadable.
const QString kSaveLocation = QStringLiteral("plumleaf_save_location");

// A private documents folder, preferences database and settings object for one scenario.
struct Sandbox {
    // Must stay the first member: the paths below are initialised from it in declaration order,
    // and being destroyed last it removes the directory only after the destructor body has closed
    // the store.
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    // The constructor makes docs but not this folder; the first-start test expects startup to have
    // made it.
    QString libraryFolder = docs + QStringLiteral("/plumleaf");
    QString dbPath = tmp.filePath(QStringLiteral("data/prefs.sqlite3"));
    // Borrowed, not owned: it is the address of the object install() returned, and is not to be
    // used once the destructor has uninstalled the platform.
    test::ScriptedPlatform* platform = nullptr;

    // With false the platform gets an empty path, which plays a machine without a documents
    // folder. libraryFolder still holds a path then, but the service has no way to learn it from
    // the platform.
    explicit Sandbox(bool documentsAvailable = true)
    {
        QDir().mkpath(docs);
        PreferencesStore::setDatabasePathForTesting(dbPath);
        platform = &test::ScriptedPlatform::install(documentsAvailable ? docs : QString());
        // Settings and books outlive a single test, so what the previous scenario left in them
        // would otherwise leak into this one.
        PlumSettings::instance().resetForTesting();
        BookService::books().clear();
    }
    ~Sandbox()
    {
        // Closing here, in the body, comes before the members are destroyed, so the database is no
        // longer open when its directory is deleted.
        PreferencesStore::closeForTesting();
        PlatformSeam::install(nullptr);
    }
    // Makes the folder as well as naming it. A save location has to exist beforehand, because a
    // save reports a missing one instead of creating it.
    QString folder(const QString& name)
    {
        const QString path = tmp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

// The copy has the same file name in the library folder and at the save location, so one helper
// serves both.
QString copyPath(const QString& folder)
{
    return folder + QStringLiteral("/plumleaf_books.json");
}

// Makes missing parent folders first, so a copy can be seeded in a library folder that startup has
// not made yet. A failed ASSERT leaves just this helper: the test is marked as failed, but its
// caller runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives nullopt, which differs from an empty file; comparing the
// result with expected bytes therefore fails when the file is missing.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Matches rescued books and rescued settings alike, since just the part after the prefix is fixed.
// A folder that does not exist gives an empty list.
QStringList rescueFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*.json")}, QDir::Files, QDir::Name);
}

// Size is steered by the arguments. A page body is 20 times an 18-character phrase, 360 characters
// or 400 bytes in UTF-8, so (400, 20) makes 8000 pages with about 3.2 MB of body text, while (1)
// makes two pages.
QList<BookPtr> sampleLibrary(int books, int pagesPerChapter = 2)
{
    QList<BookPtr> library;
    for (int b = 0; b < books; ++b) {
        auto book = std::make_shared<Book>(QStringLiteral("Book %1").arg(b), QStringLiteral("about"), QStringLiteral("Ada"));
        auto chapter = std::make_shared<Chapter>(QStringLiteral("One"));
        for (int p = 0; p < pagesPerChapter; ++p)
            chapter->pages.append(std::make_shared<PageModel>(QStringLiteral("Page %1").arg(p), QStringLiteral("Once upon a time… ").repeated(20)));
        book->chapters.append(chapter);
        library.append(book);
    }
    return library;
}

// Encodes the live objects at the moment of the call, so an expected text has to be taken before
// the list is cleared or changed. It is a QString to compare with the store; for files it is
// turned back with toUtf8().
QString text(const QList<BookPtr>& books)
{
    return fromUtf8(encodeLibrary(books));
}

// Stores bytes under a key as they are, valid UTF-8 or not, through a second connection.
void storeRawValue(const QString& dbPath, const QString& key, const QByteArray& bytes)
{
    PreferencesStore::setNow(key, QString());  // the store makes its file and table
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // OR REPLACE is needed because setNow has just written a row for this key.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(stmt, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    // The explicit length lets a NUL inside the bytes be stored instead of ending the text. Going
    // through a QString would not do, since it cannot carry invalid UTF-8 such as a lone 0xff
    // unchanged.
    sqlite3_bind_text(stmt, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// QCoro::waitFor never returns when the awaited task throws; this reports the error instead.
QCoro::Task<bool> throwsFileError(QCoro::Task<void> task)
{
    // Only FileError is turned into a result; an exception of another type would still leave the
    // caller waiting. The task is taken by value so that this coroutine owns it until it has
    // finished.
    bool threw = false;
    try {
        co_await task;
    } catch (const FileError&) {
        threw = true;
    }
    co_return threw;
}
} // namespace

// The count is of top-level elements, whatever their type, and -1 means the text is not exactly
// one JSON array. So [[1,2],{"a":[3]}] gives 2, not 3 or more, and "[] x" gives -1 for its
// trailing text. Zero and -1 must stay apart: an empty library is a valid answer, an unusable text
// is not.
TEST(Storage, BookCountOfTexts)
{
    const std::pair<const char*, int> cases[] = {
        {"", -1},    {" \n\t", -1}, {"[]", 0},        {" [ ] ", 0},   {"[1,{},\"x\",null]", 4}, {"[[1,2],{\"a\":[3]}]", 2},
        {"{}", -1},  {"\"[]\"", -1}, {"null", -1},    {"7", -1},      {"[", -1},                {"[] x", -1},
        {"[1,]", -1}, {"nope", -1},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(StorageService::_bookCount(QString::fromUtf8(input)), expected) << input;
}

// The order is key, library copy, save location copy. A text found in a copy is also written to
// the key, so with an absent key and a three-book library copy both the result and the key become
// that copy's text. When nothing is usable the result is empty and the key keeps what it had, such
// as "x".
TEST(Storage, LoadBooksTakesTheFirstUsableSource)
{
    const QByteArray fromKey = R"([{"title":"from key"}])";
    const QByteArray libraryCopy = R"([{"title":"library copy"},{},{}])";
    const QByteArray saveCopy = R"([{"title":"save location copy"}])";
    struct Case {
        const char* name;
        std::optional<QByteArray> key, library, saveLocation;
        bool documents;
        QByteArray expected;
        // No value here means that the key must still be absent after the load, not that it is
        // unchecked.
        std::optional<QByteArray> keyAfter;
    };
    // Two rows look alike but end differently. A library copy that is readable text but no array,
    // {"title":"x"}, ends the search with an empty result although the save location has a good
    // copy. One that is not UTF-8 counts as no copy, and the save location is read.
    const Case cases[] = {
        {"usable key wins", fromKey, libraryCopy, saveCopy, true, fromKey, fromKey},
        {"empty array in key, copy not read", "[]", libraryCopy, saveCopy, true, "[]", "[]"},
        {"absent key, library copy", {}, libraryCopy, saveCopy, true, libraryCopy, libraryCopy},
        {"blank key", " \n ", libraryCopy, {}, true, libraryCopy, libraryCopy},
        {"object in key", "{}", libraryCopy, {}, true, libraryCopy, libraryCopy},
        {"key not JSON", "[{", libraryCopy, {}, true, libraryCopy, libraryCopy},
        {"no library copy, save location copy", {}, {}, saveCopy, true, saveCopy, saveCopy},
        {"unusable library copy hides save location", {}, R"({"title":"x"})", saveCopy, true, "", {}},
        {"non-UTF-8 library copy", {}, "[\"\xff\xfe\"]", saveCopy, true, saveCopy, saveCopy},
        {"no documents folder", {}, {}, saveCopy, false, saveCopy, saveCopy},
        {"nothing usable anywhere", "x", "y", {}, true, "", "x"},
        {"unusable save location copy", {}, {}, "{}", true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box(c.documents);
        // Tests whether the case has a key at all, not whether its text is empty; a blank text is
        // a case of its own.
        if (c.key) {
            ASSERT_TRUE(PreferencesStore::setNow(kBooks, QString::fromUtf8(*c.key)));
        }
        if (c.library)
            writeFile(copyPath(box.libraryFolder), *c.library);
        if (c.saveLocation) {
            const QString folder = box.folder(QStringLiteral("usb"));
            writeFile(copyPath(folder), *c.saveLocation);
            // The location is given through the store's key and not through PlumSettings, because
            // loadBooks runs here without the settings having been loaded.
            PreferencesStore::setNow(kSaveLocation, folder);
        }
        EXPECT_EQ(QCoro::waitFor(StorageService::loadBooks()), c.expected);
        const auto keyAfter = PreferencesStore::getNow(kBooks);
        // Presence is compared first and the texts only when both exist, so a missing value fails
        // the test instead of dereferencing an empty optional.
        EXPECT_EQ(keyAfter.has_value(), c.keyAfter.has_value());
        if (keyAfter && c.keyAfter) {
            EXPECT_EQ(*keyAfter, QString::fromUtf8(*c.keyAfter));
        }
        // Loading never replaces a copy.
        if (c.library) {
            EXPECT_EQ(readFile(copyPath(box.libraryFolder)), *c.library);
        }
    }
}

TEST(Storage, FirstStartFindsNothingAndWritesNoCopy)
{
    Sandbox box;
    const StartupReport report = QCoro::waitFor(loadStartupState());
    EXPECT_TRUE(report.notice.isEmpty());
    EXPECT_TRUE(BookService::books().isEmpty());
    // Startup makes the library folder even when there is nothing to put in it; the next check
    // makes sure that it stays empty.
    EXPECT_TRUE(QFileInfo(box.libraryFolder).isDir());
    EXPECT_TRUE(QDir(box.libraryFolder).isEmpty());
    // With nothing to keep, the store is not even made: the first save makes it.
    EXPECT_FALSE(QFileInfo::exists(box.dbPath));
    EXPECT_FALSE(PreferencesStore::getNow(kBooks).has_value());
    EXPECT_FALSE(PreferencesStore::getNow(kSaveLocation).has_value());
    EXPECT_FALSE(PreferencesStore::getNow(kSettings).has_value());
    PreferencesStore::removeNow(kBooks);
    // Checked a second time because the reads and the removal above open the way to the store as
    // well, and neither may create the file.
    EXPECT_FALSE(QFileInfo::exists(box.dbPath));

    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_TRUE(QFileInfo::exists(box.dbPath));
    EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
}

// A copy that already holds the text is not written again; one that differs in any byte is.
TEST(Storage, CopiesAreRewrittenOnlyWhenTheirTextChanges)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    // Setting the field in memory is enough for the next save to write there; the settings
    // themselves need not be stored.
    PlumSettings::instance().saveLocation = usb;
    BookService::books() = sampleLibrary(2);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    // Three days back makes a rewrite stand out even where file times are coarse, and whole
    // seconds survive the trip through the file system so that the times can be compared with ==.
    const QDateTime past = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3 * 86400);
    auto backdate = [&](const QString& folder) {
        QFile file(copyPath(folder));
        // setFileTime needs an open file, and ReadWrite keeps the content; WriteOnly alone would
        // truncate the copy and spoil the test.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    };
    auto untouched = [&](const QString& folder) { return QFileInfo(copyPath(folder)).lastModified() == past; };
    for (const QString& folder : {box.libraryFolder, usb})
        backdate(folder);

    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_TRUE(untouched(box.libraryFolder));
    EXPECT_TRUE(untouched(usb));

    // One letter changed, the length the same; and a copy someone cut short.
    BookService::books()[0]->title = QStringLiteral("Book X");
    const QString changed = text(BookService::books());
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    for (const QString& folder : {box.libraryFolder, usb}) {
        EXPECT_FALSE(untouched(folder));
        EXPECT_EQ(readFile(copyPath(folder)), changed.toUtf8());
    }
    // The library has not changed since the last save, only this file has. The copy is restored
    // only if the save compares with the file itself rather than with the text it last wrote.
    writeFile(copyPath(usb), changed.toUtf8().chopped(1));
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(readFile(copyPath(usb)), changed.toUtf8());
}

TEST(Storage, SaveWritesIdenticalTextToKeyAndBothCopies)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    PlumSettings::instance().saveLocation = usb;
    BookService::books() = sampleLibrary(3);
    // Mixes characters JSON has to escape, a quote and a line break, with multi-byte ones, among
    // them an emoji that takes two UTF-16 units in a QString and four bytes in UTF-8.
    BookService::books()[1]->title = QStringLiteral("Zoë’s \"fox\"\n🦊");
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));

    // Taken before the list is cleared below, because text() encodes whatever the list holds at
    // that time.
    const QString expected = text(BookService::books());
    EXPECT_EQ(PreferencesStore::getNow(kBooks), expected);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), expected.toUtf8());
    EXPECT_EQ(readFile(copyPath(usb)), expected.toUtf8());

    // And it loads back unchanged.
    BookService::books().clear();
    QCoro::waitFor(BookService::load());
    EXPECT_EQ(text(BookService::books()), expected);
}

// A save leaves its pages in the store's log; they reach the database file once the store has
// been idle a moment, not in the middle of a later save.
TEST(Storage, AnIdleStoreCopiesItsLogIntoTheDatabase)
{
    Sandbox box;
    BookService::books() = sampleLibrary(40, 20);
    const QString saved = text(BookService::books());
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    // A database file smaller than the saved text cannot contain it yet, so the file size tells
    // whether the log has been copied over.
    const auto databaseHoldsIt = [&] { return QFileInfo(box.dbPath).size() >= saved.toUtf8().size(); };
    // Has to come straight after the save, before the store has been idle long enough to copy.
    // Until then the pages are in the -wal file beside the database.
    EXPECT_FALSE(databaseHoldsIt());
    EXPECT_GE(QFileInfo(box.dbPath + QStringLiteral("-wal")).size(), saved.toUtf8().size());
    // An upper bound for a slow machine, not the expected time; the loop ends as soon as the file
    // has grown. Sleeping through waitFor keeps the event loop turning meanwhile, so timers can
    // fire.
    QDeadlineTimer deadline(60000);
    while (!databaseHoldsIt() && !deadline.hasExpired())
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    EXPECT_TRUE(databaseHoldsIt());
    BookService::books().clear();
    QCoro::waitFor(BookService::load());
    EXPECT_EQ(text(BookService::books()), saved);
}

TEST(Storage, VanishedSaveLocationIsReportedNotCreated)
{
    Sandbox box;
    // Neither level of this path exists, and both are checked below: making just the parent would
    // be wrong too. A folder made in place of an absent drive would take a copy that never reaches
    // the drive.
    const QString gone = box.tmp.filePath(QStringLiteral("unplugged/stick"));
    PlumSettings::instance().saveLocation = gone;
    BookService::books() = sampleLibrary(1);
    const SaveReport report = QCoro::waitFor(BookService::save());
    // stored and ok() answer different questions. The store took the text, so stored is true, but
    // one copy is missing, so ok() is false and the report names the folder.
    EXPECT_TRUE(report.stored);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.copiesNotWritten, QStringList{gone});
    EXPECT_TRUE(report.problem().contains(gone));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(box.tmp.filePath(QStringLiteral("unplugged"))));
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), text(BookService::books()).toUtf8());
}

TEST(Storage, UnwritableCopyFolderIsReportedAndTheNextSaveWritesIt)
{
    Sandbox box;
    const QString location = box.tmp.filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(location));
    PlumSettings::instance().saveLocation = location;
    BookService::books() = sampleLibrary(1);
    // Read and execute without write still lets the folder be entered and listed, but no file can
    // be created in it.
    QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permissions do not stop root: a folder where the copy file should go fails the write too.
    const bool root = QFileInfo(location).isWritable();
    // isWritable() asks what the current user may do, so for root it stays true even though the
    // write bits are gone.
    if (root)
        ASSERT_TRUE(QDir().mkpath(copyPath(location)));

    SaveReport report = QCoro::waitFor(BookService::save());
    EXPECT_TRUE(report.stored);
    EXPECT_EQ(report.copiesNotWritten, QStringList{location});
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), text(BookService::books()).toUtf8());

    // Write permission has to return before the second save, and the temporary directory needs it
    // as well to be removed at the end.
    QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // For root the obstacle is the folder that bears the copy's name; left in place it would make
    // the second save fail again.
    if (root)
        ASSERT_TRUE(QDir(copyPath(location)).removeRecursively());
    report = QCoro::waitFor(BookService::save());
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(readFile(copyPath(location)), text(BookService::books()).toUtf8());
}

TEST(Storage, RefusedStoreWriteFailsTheSaveButWritesTheCopies)
{
    Sandbox box;
    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QString stored = text(BookService::books());

    // A second connection makes SQLite itself refuse every write to the table.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(box.dbPath).constData(), &db), SQLITE_OK);
    // Triggers live in the database, so they bind the store's own connection too. Both kinds are
    // needed, since writing a key may insert a row or update one, and ABORT undoes the refused
    // statement so the old value stays.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse_insert BEFORE INSERT ON prefs BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                           "CREATE TRIGGER refuse_update BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    BookService::books().append(std::make_shared<Book>(QStringLiteral("New"), QString(), QString()));
    // Copies the list but shares the books, so the comparison below is one of pointers: it shows
    // that the failed save neither dropped nor swapped a book. Comparing the texts then catches
    // changes inside them.
    const QList<BookPtr> before = BookService::books();
    const QString changed = text(before);

    EXPECT_FALSE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(BookService::books(), before);
    EXPECT_EQ(text(BookService::books()), changed);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), stored);
    // The copy still takes the work: with a refusing store it is the only place it survives.
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), changed.toUtf8());
    // The triggers are still there, so a direct write to another key must be refused and must say
    // so through its return value.
    EXPECT_FALSE(PreferencesStore::setNow(kSettings, QStringLiteral("{}")));
}

TEST(Storage, OverlappingSavesEndWithTheLastCallsText)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    PlumSettings::instance().saveLocation = usb;

    // A large text first, so its writes are still running when the later, small saves start.
    std::vector<QCoro::Task<SaveReport>> saves;
    // The tasks are kept and not awaited until seven saves have been started. The list is replaced
    // while earlier saves may still be under way, so a save has to work on the text it had when it
    // was called.
    BookService::books() = sampleLibrary(400, 20);
    saves.push_back(BookService::save());
    for (int i = 0; i < 6; ++i) {
        BookService::books() = sampleLibrary(1);
        BookService::books()[0]->title = QStringLiteral("Draft %1").arg(i);
        saves.push_back(BookService::save());
    }
    // The earlier saves must report success too, even though a later text replaces theirs.
    for (auto& s : saves)
        EXPECT_TRUE(QCoro::waitFor(s));

    // The list holds the book "Draft 5" now. The key and both copies must agree on it; an older
    // write finishing late would leave a previous draft or the large library in one of them.
    const QString last = text(BookService::books());
    EXPECT_EQ(PreferencesStore::getNow(kBooks), last);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), last.toUtf8());
    EXPECT_EQ(readFile(copyPath(usb)), last.toUtf8());
}

TEST(Storage, UnconvertibleLibraryIsKeptAsideAndACopyIsUsed)
{
    Sandbox box;
    // A valid JSON array of one element, so it passes as a library when its elements are counted.
    // It fails only when the books are made, because the title is a number.
    const QByteArray bad = R"([{"title":5,"chapters":[]}])";
    const QByteArray good = R"([{"title":"Saved by the copy","description":"","author":"","chapters":[]}])";
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));
    writeFile(copyPath(box.libraryFolder), good);

    const StartupReport report = QCoro::waitFor(loadStartupState());
    ASSERT_EQ(BookService::books().size(), 1);
    EXPECT_EQ(BookService::books()[0]->title, QStringLiteral("Saved by the copy"));
    // The key now holds the copy's text, so the bad text would be lost if it had not been put in a
    // file first.
    EXPECT_EQ(PreferencesStore::getNow(kBooks), QString::fromUtf8(good));

    const QStringList kept = rescueFiles(box.libraryFolder);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("plumleaf_books.unreadable-")));
    EXPECT_EQ(readFile(box.libraryFolder + u'/' + kept[0]), bad);
    EXPECT_TRUE(report.notice.contains(kept[0])) << report.notice.toStdString();
}

TEST(Storage, UnconvertibleLibraryWithoutCopyStartsEmptyAndSurvivesSaves)
{
    Sandbox box;
    // The first element would make a book, the second is a string. The text is refused as a whole:
    // the list stays empty instead of holding just "Mine", and the next save would otherwise drop
    // the rest.
    const QByteArray bad = R"([{"title":"Mine"},"not a book"])";
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));

    const StartupReport report = QCoro::waitFor(loadStartupState());
    EXPECT_TRUE(BookService::books().isEmpty());
    EXPECT_FALSE(report.notice.isEmpty());

    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    // Looked up after the save has replaced the key, which is when the rescue file becomes the
    // sole place for the old text.
    const QStringList kept = rescueFiles(box.libraryFolder);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(box.libraryFolder + u'/' + kept[0]), bad);

    // Loading the same unreadable text again does not pile up rescue files.
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));
    QCoro::waitFor(BookService::load());
    EXPECT_EQ(rescueFiles(box.libraryFolder).size(), 1);
}

// Stored texts that must not be taken as they are: nested past any real library, cut off by a NUL
// the parser would take as the end, followed by other bytes, or not UTF-8. Each is kept byte for
// byte before anything can replace it, the start says so, and the readable source is used.
TEST(Storage, HostileStoredTextsAreKeptByteForByteAndAnnounced)
{
    const QByteArray real = R"([{"title":"Real","description":"","author":"","chapters":[]}])";
    // 70000 arrays inside one another, in a field that is no part of a normal book, with more
    // fields after it. The text counts as unreadable for its depth although its brackets are
    // balanced.
    const QByteArray deepBook = "[{\"title\":\"x\",\"extra\":" + QByteArray(70000, '[') + QByteArray(70000, ']') + ",\"more\":1}]";
    const QByteArray deepSettings = "{\"other\":" + QByteArray(70000, '[') + QByteArray(70000, ']') + ",\"volume\":0.5}";
    // The 0xff byte needs an ordinary literal between the raw ones, because raw literals do not
    // interpret escapes.
    const QByteArray notUtf8 = R"([{"title":"Re)" + QByteArray("\xff") + R"(al","chapters":[]}])";
    struct Case {
        const char* name;
        std::optional<QByteArray> key, copy, settings;
        const char* title;  // of the one book loaded; none for an empty library
        // Texts that must be found unchanged in rescue files; one case can have two, when the key
        // and the copy are both unreadable.
        QList<QByteArray> kept;
    };
    // The NUL cases give the length, as in QByteArray("\0junk", 5), because without it the
    // constructor would stop at the first byte. The settings case has a good copy: bad settings
    // must not keep the books from loading.
    const Case cases[] = {
        {"deep book in the key", deepBook, real, {}, "Real", {deepBook}},
        {"deep book in the copy", {}, deepBook, {}, nullptr, {deepBook}},
        {"NUL and more after the key's JSON", real + QByteArray("\0junk", 5), real, {}, "Real", {real + QByteArray("\0junk", 5)}},
        {"NUL after the copy's JSON", {}, real + QByteArray(1, '\0'), {}, nullptr, {real + QByteArray(1, '\0')}},
        {"bytes after the copy's JSON", {}, real + " []", {}, nullptr, {real + " []"}},
        {"unconvertible key, copy not UTF-8", R"([{"title":5}])", notUtf8, {}, nullptr, {R"([{"title":5}])", notUtf8}},
        {"deep settings", {}, real, deepSettings, "Real", {deepSettings}},
        {"key not UTF-8", notUtf8, real, {}, "Real", {notUtf8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // The key goes in as raw bytes since some cases are not valid UTF-8; the settings case is,
        // and can use setNow.
        if (c.key)
            storeRawValue(box.dbPath, kBooks, *c.key);
        if (c.copy)
            writeFile(copyPath(box.libraryFolder), *c.copy);
        if (c.settings) {
            ASSERT_TRUE(PreferencesStore::setNow(kSettings, QString::fromUtf8(*c.settings)));
        }
        const StartupReport report = QCoro::waitFor(loadStartupState());
        if (c.title) {
            ASSERT_EQ(BookService::books().size(), 1);
            EXPECT_EQ(BookService::books()[0]->title, QString::fromUtf8(c.title));
        } else {
            EXPECT_TRUE(BookService::books().isEmpty());
        }
        EXPECT_FALSE(report.notice.isEmpty());

        // A save replaces the key and the copy; every unreadable text is still whole somewhere.
        BookService::books().append(std::make_shared<Book>(QStringLiteral("New"), QString(), QString()));
        ASSERT_TRUE(QCoro::waitFor(BookService::save()));
        QList<QByteArray> rescued;
        // An unreadable rescue file becomes an empty array, which matches none of the expected
        // texts and so fails the check below.
        for (const QString& name : rescueFiles(box.libraryFolder))
            rescued.append(readFile(box.libraryFolder + u'/' + name).value_or(QByteArray()));
        for (const QByteArray& bytes : c.kept)
            EXPECT_TRUE(rescued.contains(bytes)) << bytes.left(60).toStdString();
    }
}

// A damaged preferences database is set aside under a name that says so, a new one is started
// from the library copy, the user is told, and saving works again.
TEST(Storage, DamagedDatabaseIsSetAsideAndReplaced)
{
    using Damage = std::function<void(QByteArray&)>;
    const std::pair<const char*, Damage> damages[] = {
        {"junk bytes", [](QByteArray& b) { b = QByteArray(b.size(), '\x5a'); }},
        {"a bad page", [](QByteArray& b) {
             // The second page (the table's root) from its start; the page size is in the header.
             const int field = (uchar(b[16]) << 8) | uchar(b[17]);
             // SQLite keeps the page size as a big-endian number in bytes 16 and 17, where 1 means
             // 65536. Bytes 0x10 0x00 give 4096, so offsets 4096 to 8191 are overwritten; bytes
             // 0x00 0x01 give 65536. As many bytes go in as come out, so the file keeps its
             // length.
             b.replace(field == 1 ? 65536 : field, 4096, QByteArray(4096, '\xab'));
         }},
        {"cut in half", [](QByteArray& b) { b.truncate(b.size() / 2); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        Sandbox box;
        BookService::books() = sampleLibrary(40, 6);
        ASSERT_TRUE(QCoro::waitFor(BookService::save()));
        const QString saved = text(BookService::books());
        PreferencesStore::closeForTesting();  // the last connection folds the journal into the file

        QByteArray bytes = readFile(box.dbPath).value();
        // Makes sure the damage hits real data: even with 65536-byte pages the second page ends at
        // 131072, inside a file of at least 196608 bytes.
        ASSERT_GE(bytes.size(), 3 * 65536);
        const QByteArray original = bytes;
        damage(bytes);
        writeFile(box.dbPath, bytes);
        PreferencesStore::setDatabasePathForTesting(box.dbPath);  // a new run of the app
        BookService::books().clear();

        const StartupReport report = QCoro::waitFor(loadStartupState());
        EXPECT_EQ(text(BookService::books()), saved);
        const QStringList aside = QDir(QFileInfo(box.dbPath).absolutePath()).entryList({QStringLiteral("prefs.damaged-*.sqlite3")});
        ASSERT_EQ(aside.size(), 1);
        // The file set aside holds exactly the damaged bytes, so nothing was repaired or cut on
        // the way.
        EXPECT_EQ(readFile(QFileInfo(box.dbPath).absolutePath() + u'/' + aside[0]), bytes);
        EXPECT_TRUE(report.notice.contains(aside[0])) << report.notice.toStdString();

        // Loading alone would not prove that the new database takes writes, so one more book is
        // saved and read back from the key.
        BookService::books().append(std::make_shared<Book>(QStringLiteral("After"), QString(), QString()));
        EXPECT_TRUE(QCoro::waitFor(BookService::save()));
        EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
    }
}

// Another program holds the store so that not even readers get in while the app starts: the
// stored settings and books are never replaced by defaults; the start says so, saving writes
// only the copies, and once the store can be read the settings come back and saving works.
TEST(Storage, StoreLockedAtStartWritesNothingOverWhatItCouldNotRead)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    PlumSettings& settings = PlumSettings::instance();
    settings.saveLocation = usb;
    settings.textSize = 24.0;
    settings.audioQuality = QStringLiteral("studio");
    QCoro::waitFor(settings.save());
    BookService::books() = sampleLibrary(2);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QString storedSettings = PreferencesStore::getNow(kSettings).value();
    const QString storedBooks = text(BookService::books());
    // The store's own connection has to go first, or the other one could not take the file for
    // itself.
    PreferencesStore::closeForTesting();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(box.dbPath).constData(), &other), SQLITE_OK);
    // With a write-ahead log an exclusive transaction alone still lets readers in. The locking
    // mode, set before the first access, makes this connection hold the file against them too.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    settings.resetForTesting();
    BookService::books().clear();
    const StartupReport report = QCoro::waitFor(loadStartupState());
    EXPECT_TRUE(report.notice.contains(QStringLiteral("another program"))) << report.notice.toStdString();
    EXPECT_TRUE(settings.unread());
    // The default, not the stored 24.0, which shows that the settings really could not be read.
    EXPECT_EQ(settings.textSize, 18.0);
    EXPECT_EQ(text(BookService::books()), storedBooks);  // from the library copy

    // Work goes on: settings changes are not stored, a book change reaches the copy only.
    settings.textSize = 15.0;
    QCoro::waitFor(settings.save());
    BookService::books().append(std::make_shared<Book>(QStringLiteral("While locked"), QString(), QString()));
    EXPECT_FALSE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), text(BookService::books()).toUtf8());

    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    // In exclusive locking mode the lock outlasts the COMMIT, so the connection has to be closed
    // before the store can be read again.
    sqlite3_close(other);
    EXPECT_EQ(PreferencesStore::getNow(kSettings), storedSettings);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), storedBooks);

    // The settings are read again by themselves; then saving stores everything.
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop without starting a load, since the settings are to notice by themselves
    // that the store is readable. The minute is just a limit for failure.
    while (settings.unread() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(settings.unread());
    // The stored 24.0 wins over the 15.0 set while the store was locked.
    EXPECT_EQ(settings.textSize, 24.0);
    EXPECT_EQ(settings.saveLocation, usb);
    EXPECT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
    // This copy can be written again only because the save location came back with the settings;
    // under the defaults it was empty.
    EXPECT_EQ(readFile(copyPath(usb)), text(BookService::books()).toUtf8());
}

// A full disk (simulated by a file size limit, which every write of this process meets): the save
// says it failed, the store and the copy keep the last saved library whole, no temporary file is
// left, and saving works again once there is room.
TEST(Storage, FullDiskKeepsTheLastSaveWholeAndSavingRecovers)
{
    Sandbox box;
    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QString before = text(BookService::books());
    BookService::books() = sampleLibrary(300, 10);  // some MB: far past the limit below

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is ignored
    // the write fails with an error instead, as it would on a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. It is 524288
    // bytes, while 3000 pages of 400 bytes come to about 1.2 MB of body text.
    small.rlim_cur = 512 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept in a variable and checked later, so that the limit and the handler are back in place
    // before an assertion can write output or leave the test.
    const bool saved = QCoro::waitFor(BookService::save()).ok();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), before);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), before.toUtf8());
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show up.
    EXPECT_EQ(QDir(box.libraryFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plumleaf_books.json")});

    EXPECT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), text(BookService::books()).toUtf8());
}

// Another program writing to the store during a save: the save waits, then fails and says so;
// once the other writer is done, saving works.
TEST(Storage, BusyWriterFailsTheSaveAfterAWaitAndSavingRecovers)
{
    Sandbox box;
    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QString before = text(BookService::books());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(box.dbPath).constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once without writing anything. Reading the store still
    // works, unlike in the test with the exclusive lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    BookService::books().append(std::make_shared<Book>(QStringLiteral("New"), QString(), QString()));
    EXPECT_FALSE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), before);

    // The book "New" is still in memory after the failed save, so saving again is enough and
    // nothing has to be entered twice.
    EXPECT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
}

// A read-only documents folder: the copy stays as it was, the store takes the save.
TEST(Storage, ReadOnlyDocumentsKeepTheOldCopyAndTheStoreTakesTheSave)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    Sandbox box;
    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QByteArray before = readFile(copyPath(box.libraryFolder)).value();
    // The copy itself stays writable and just its folder is closed. An unchanged copy therefore
    // means that saving replaces it through a new file in that folder and does not overwrite it in
    // place.
    QFile::setPermissions(box.libraryFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    BookService::books().append(std::make_shared<Book>(QStringLiteral("New"), QString(), QString()));
    // The report converts to true although the copy was not written: as a bool it follows the
    // store, not the copies.
    EXPECT_TRUE(QCoro::waitFor(BookService::save()));
    // Restored before the checks, so that the temporary directory can be removed even when one of
    // them fails.
    QFile::setPermissions(box.libraryFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), before);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), text(BookService::books()));
}

TEST(Settings, TextFormatAndRoundTrip)
{
    struct Case {
        double volume, textSize;
        const char* expected;
    };
    // Numbers keep a decimal point, 1.0 and not 1, and use as many digits as it takes to read back
    // the same double: 0.35 stays short, 0.1 + 0.2 needs 0.30000000000000004. The exponent has two
    // digits, 1e-07. The order of the keys is fixed, since whole texts are compared.
    const Case cases[] = {
        {1.0, 18.0, R"({"saveLocation":"","audioQuality":"high","volume":1.0,"textSize":18.0,"confirmDeletes":true,"spellLanguage":"en_US"})"},
        {0.35, 14.5, R"({"saveLocation":"","audioQuality":"high","volume":0.35,"textSize":14.5,"confirmDeletes":true,"spellLanguage":"en_US"})"},
        {0.1 + 0.2, 28.0, R"({"saveLocation":"","audioQuality":"high","volume":0.30000000000000004,"textSize":28.0,"confirmDeletes":true,"spellLanguage":"en_US"})"},
        {0.0, 1e-7, R"({"saveLocation":"","audioQuality":"high","volume":0.0,"textSize":1e-07,"confirmDeletes":true,"spellLanguage":"en_US"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Sandbox box;
        PlumSettings& s = PlumSettings::instance();
        s.volume = c.volume;
        s.textSize = c.textSize;
        QCoro::waitFor(s.save());
        EXPECT_EQ(PreferencesStore::getNow(kSettings), QString::fromUtf8(c.expected));
        // Back to defaults first, so the values checked below can have come only from the store.
        s.resetForTesting();
        QCoro::waitFor(s.load());
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.textSize, c.textSize);
    }

    Sandbox box;
    PlumSettings& s = PlumSettings::instance();
    // The path contains backslashes and quotes, which need escaping in the JSON but must stand as
    // they are under the key of their own, checked after the save.
    s.saveLocation = QStringLiteral("C:\\Users\\zoë\\\"books\"");
    s.audioQuality = QStringLiteral("studio");
    s.confirmDeletes = false;
    s.spellLanguage = QStringLiteral("en_GB");
    QCoro::waitFor(s.save());
    EXPECT_EQ(PreferencesStore::getNow(kSaveLocation), s.saveLocation);
    s.resetForTesting();
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.saveLocation, QStringLiteral("C:\\Users\\zoë\\\"books\""));
    EXPECT_EQ(s.audioQuality, QStringLiteral("studio"));
    EXPECT_FALSE(s.confirmDeletes);
    EXPECT_EQ(s.spellLanguage, QStringLiteral("en_GB"));

    // Checking turned off is stored as the empty text and read back as such.
    s.spellLanguage.clear();
    QCoro::waitFor(s.save());
    EXPECT_TRUE(PreferencesStore::getNow(kSettings)->endsWith(QStringLiteral(R"("spellLanguage":""})")));
    s.resetForTesting();
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.spellLanguage, QString());
}

TEST(Settings, LoadReadsStoredTextOrFallsBackToTheMirror)
{
    Sandbox box;
    PlumSettings& s = PlumSettings::instance();

    // The integer 2 is read as 2.0, a null counts as absent and leaves the default true, and the
    // unknown key "other" is passed over; none of these makes the text unreadable.
    PreferencesStore::setNow(kSettings, QStringLiteral(R"({"volume":2,"confirmDeletes":null,"other":[1]})"));
    PreferencesStore::setNow(kSaveLocation, QStringLiteral("/ignored/when/settings/exist"));
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.volume, 2.0);
    EXPECT_EQ(s.textSize, 18.0);
    EXPECT_TRUE(s.confirmDeletes);
    EXPECT_EQ(s.spellLanguage, QStringLiteral("en_US"));  // a text from before the key existed
    // The stored text has no saveLocation, and that empty value wins over the path under the
    // separate key, which is then overwritten to agree.
    EXPECT_EQ(s.saveLocation, QString());
    EXPECT_EQ(PreferencesStore::getNow(kSaveLocation), QString());  // mirrored
    EXPECT_TRUE(s.toJsonText().contains(QStringLiteral("\"volume\":2.0")));

    // Absent settings: only saveLocation changes, taken from its mirror key.
    s.resetForTesting();
    // A value that is not the default, so the check below can tell settings left alone from
    // settings reset.
    s.volume = 0.25;
    PreferencesStore::removeNow(kSettings);
    PreferencesStore::setNow(kSaveLocation, QStringLiteral("/media/stick"));
    QSignalSpy notified(&s, &PlumSettings::changed);
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.saveLocation, QStringLiteral("/media/stick"));
    EXPECT_EQ(s.volume, 0.25);
    // One load sends a single signal, even though it had to take the fallback.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_TRUE(s.loadNotice().isEmpty());
}

TEST(Settings, SettersNotifyWithoutStoring)
{
    Sandbox box;
    PlumSettings& s = PlumSettings::instance();
    QSignalSpy notified(&s, &PlumSettings::changed);
    s.setVolume(0.3);
    s.setVolume(0.4);
    s.setTextSize(22.0);
    // One signal for each of the three setter calls, and the store still has no settings. save()
    // then sends the fourth and stores the latest volume, 0.4, with 0.3 never having been written.
    EXPECT_EQ(notified.count(), 3);
    EXPECT_FALSE(PreferencesStore::getNow(kSettings).has_value());
    QCoro::waitFor(s.save());
    EXPECT_EQ(notified.count(), 4);
    EXPECT_EQ(PreferencesStore::getNow(kSettings),
              QStringLiteral(R"({"saveLocation":"","audioQuality":"high","volume":0.4,"textSize":22.0,"confirmDeletes":true,"spellLanguage":"en_US"})"));
}

TEST(Settings, UnreadableSettingsAreKeptAndDefaultsUsed)
{
    // A single value of the wrong type spoils the whole text: in the first one textSize is a valid
    // 24, yet 18.0 is expected below.
    const char* unreadable[] = {R"({"volume":"loud","textSize":24})", R"(["high"])", "{not json", R"({"audioQuality":3})",
                                R"({"spellLanguage":["en_US"]})"};
    for (const char* stored : unreadable) {
        SCOPED_TRACE(stored);
        Sandbox box;
        PreferencesStore::setNow(kSettings, QString::fromUtf8(stored));
        PreferencesStore::setNow(kSaveLocation, QStringLiteral("/media/stick"));
        const StartupReport report = QCoro::waitFor(loadStartupState());
        PlumSettings& s = PlumSettings::instance();
        EXPECT_EQ(s.textSize, 18.0);
        EXPECT_EQ(s.volume, 1.0);
        // The save location survives unreadable settings because it is taken from its own key.
        EXPECT_EQ(s.saveLocation, QStringLiteral("/media/stick"));
        const QStringList kept = rescueFiles(box.libraryFolder);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kept[0].startsWith(QStringLiteral("plumleaf_settings.unreadable-")));
        EXPECT_EQ(readFile(box.libraryFolder + u'/' + kept[0]), QByteArray(stored));
        EXPECT_TRUE(report.notice.contains(QStringLiteral("settings")));
    }
}

TEST(LocalFiles, ChooseLibraryFolder)
{
    Sandbox box;
    const QString picked = box.folder(QStringLiteral("picked"));
    // Handed out in this order, one per call: a cancelled dialog, an address that is no local
    // folder, and a real folder. The first two must give nullopt and write nothing.
    box.platform->folderAnswers = {std::nullopt, QUrl(QStringLiteral("https://example.invalid/x")),
                                   QUrl::fromLocalFile(picked)};
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[]"))), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[]"))), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(copyPath(picked)));
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[{\"title\":\"é\"}]"))), picked);
    // The library text passed in is written to the chosen folder at once, as UTF-8, under the name
    // of the usual copy.
    EXPECT_EQ(readFile(copyPath(picked)), QByteArray("[{\"title\":\"é\"}]"));
    EXPECT_EQ(box.platform->folderCalls, 3);
}

TEST(LocalFiles, BinaryFileNameCannotLeaveTheFolder)
{
    Sandbox box;
    const QString folder = box.folder(QStringLiteral("out"));
    // A path upwards, a path into a subfolder, the parent folder itself and no name at all. Each
    // must raise FileError, as a name has to be a plain file name.
    for (const char* name : {"../escape.pdf", "sub/escape.pdf", "..", ""}) {
        EXPECT_TRUE(QCoro::waitFor(throwsFileError(local_files_io::writeBinaryFile(folder, QString::fromUtf8(name), "x"))))
            << name;
    }
    // This is where "../escape.pdf" would have landed, one level above the out folder; the error
    // alone would not show that nothing was written first.
    EXPECT_FALSE(QFileInfo::exists(box.tmp.filePath(QStringLiteral("escape.pdf"))));
    QCoro::waitFor(local_files_io::writeBinaryFile(folder, QStringLiteral("Story.pdf"), "%PDF"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Story.pdf")), QByteArray("%PDF"));
}
