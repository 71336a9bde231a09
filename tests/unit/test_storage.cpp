#include "main/app_main.h"
#include "scripted_platform.h"
#include "services/book_service.h"
#include "services/local_files_io.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/storage_service.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace plumleaf;

namespace {

const QString kBooks = QStringLiteral("plumleaf_books");
const QString kSettings = QStringLiteral("plumleaf_settings");
const QString kSaveLocation = QStringLiteral("plumleaf_save_location");

// A private documents folder, preferences database and settings object for one scenario.
struct Sandbox {
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    QString libraryFolder = docs + QStringLiteral("/plumleaf");
    QString dbPath = tmp.filePath(QStringLiteral("data/prefs.sqlite3"));
    test::ScriptedPlatform* platform = nullptr;

    explicit Sandbox(bool documentsAvailable = true)
    {
        QDir().mkpath(docs);
        PreferencesStore::setDatabasePathForTesting(dbPath);
        platform = &test::ScriptedPlatform::install(documentsAvailable ? docs : QString());
        PlumSettings::instance().resetForTesting();
        BookService::books().clear();
    }
    ~Sandbox()
    {
        PreferencesStore::closeForTesting();
        PlatformSeam::install(nullptr);
    }
    QString folder(const QString& name)
    {
        const QString path = tmp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

QString copyPath(const QString& folder)
{
    return folder + QStringLiteral("/plumleaf_books.json");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

QStringList rescueFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*.json")}, QDir::Files, QDir::Name);
}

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

QString text(const QList<BookPtr>& books)
{
    return fromUtf8(encodeLibrary(books));
}

// QCoro::waitFor never returns when the awaited task throws; this reports the error instead.
QCoro::Task<bool> throwsFileError(QCoro::Task<void> task)
{
    bool threw = false;
    try {
        co_await task;
    } catch (const FileError&) {
        threw = true;
    }
    co_return threw;
}
} // namespace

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
        std::optional<QByteArray> keyAfter;
    };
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
        if (c.key) {
            ASSERT_TRUE(PreferencesStore::setNow(kBooks, QString::fromUtf8(*c.key)));
        }
        if (c.library)
            writeFile(copyPath(box.libraryFolder), *c.library);
        if (c.saveLocation) {
            const QString folder = box.folder(QStringLiteral("usb"));
            writeFile(copyPath(folder), *c.saveLocation);
            PreferencesStore::setNow(kSaveLocation, folder);
        }
        EXPECT_EQ(QCoro::waitFor(StorageService::loadBooks()), QString::fromUtf8(c.expected));
        const auto keyAfter = PreferencesStore::getNow(kBooks);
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
    EXPECT_TRUE(QFileInfo(box.libraryFolder).isDir());
    EXPECT_TRUE(QDir(box.libraryFolder).isEmpty());
    EXPECT_FALSE(PreferencesStore::getNow(kBooks).has_value());
    EXPECT_EQ(PreferencesStore::getNow(kSaveLocation), QString());
    EXPECT_FALSE(PreferencesStore::getNow(kSettings).has_value());
}

TEST(Storage, SaveWritesIdenticalTextToKeyAndBothCopies)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    PlumSettings::instance().saveLocation = usb;
    BookService::books() = sampleLibrary(3);
    BookService::books()[1]->title = QStringLiteral("Zoë’s \"fox\"\n🦊");
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));

    const QString expected = text(BookService::books());
    EXPECT_EQ(PreferencesStore::getNow(kBooks), expected);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), expected.toUtf8());
    EXPECT_EQ(readFile(copyPath(usb)), expected.toUtf8());

    // And it loads back unchanged.
    BookService::books().clear();
    QCoro::waitFor(BookService::load());
    EXPECT_EQ(text(BookService::books()), expected);
}

TEST(Storage, VanishedSaveLocationIsSkippedNotCreated)
{
    Sandbox box;
    const QString gone = box.tmp.filePath(QStringLiteral("unplugged/stick"));
    PlumSettings::instance().saveLocation = gone;
    BookService::books() = sampleLibrary(1);
    EXPECT_TRUE(QCoro::waitFor(BookService::save()));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(box.tmp.filePath(QStringLiteral("unplugged"))));
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), text(BookService::books()).toUtf8());
}

TEST(Storage, RefusedStoreWriteFailsTheSaveAndTouchesNothing)
{
    Sandbox box;
    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QString stored = text(BookService::books());

    // A second connection makes SQLite itself refuse every write to the table.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(box.dbPath).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse_insert BEFORE INSERT ON prefs BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                           "CREATE TRIGGER refuse_update BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    BookService::books().append(std::make_shared<Book>(QStringLiteral("New"), QString(), QString()));
    const QList<BookPtr> before = BookService::books();
    const QString changed = text(before);

    EXPECT_FALSE(QCoro::waitFor(BookService::save()));
    EXPECT_EQ(BookService::books(), before);
    EXPECT_EQ(text(BookService::books()), changed);
    EXPECT_EQ(PreferencesStore::getNow(kBooks), stored);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), stored.toUtf8());
    EXPECT_FALSE(PreferencesStore::setNow(kSettings, QStringLiteral("{}")));
}

TEST(Storage, OverlappingSavesEndWithTheLastCallsText)
{
    Sandbox box;
    const QString usb = box.folder(QStringLiteral("usb"));
    PlumSettings::instance().saveLocation = usb;

    // A large text first, so its writes are still running when the later, small saves start.
    std::vector<QCoro::Task<bool>> saves;
    BookService::books() = sampleLibrary(400, 20);
    saves.push_back(BookService::save());
    for (int i = 0; i < 6; ++i) {
        BookService::books() = sampleLibrary(1);
        BookService::books()[0]->title = QStringLiteral("Draft %1").arg(i);
        saves.push_back(BookService::save());
    }
    for (auto& s : saves)
        EXPECT_TRUE(QCoro::waitFor(s));

    const QString last = text(BookService::books());
    EXPECT_EQ(PreferencesStore::getNow(kBooks), last);
    EXPECT_EQ(readFile(copyPath(box.libraryFolder)), last.toUtf8());
    EXPECT_EQ(readFile(copyPath(usb)), last.toUtf8());
}

TEST(Storage, UnconvertibleLibraryIsKeptAsideAndACopyIsUsed)
{
    Sandbox box;
    const QByteArray bad = R"([{"title":5,"chapters":[]}])";
    const QByteArray good = R"([{"title":"Saved by the copy","description":"","author":"","chapters":[]}])";
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));
    writeFile(copyPath(box.libraryFolder), good);

    const StartupReport report = QCoro::waitFor(loadStartupState());
    ASSERT_EQ(BookService::books().size(), 1);
    EXPECT_EQ(BookService::books()[0]->title, QStringLiteral("Saved by the copy"));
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
    const QByteArray bad = R"([{"title":"Mine"},"not a book"])";
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));

    const StartupReport report = QCoro::waitFor(loadStartupState());
    EXPECT_TRUE(BookService::books().isEmpty());
    EXPECT_FALSE(report.notice.isEmpty());

    BookService::books() = sampleLibrary(1);
    ASSERT_TRUE(QCoro::waitFor(BookService::save()));
    const QStringList kept = rescueFiles(box.libraryFolder);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(box.libraryFolder + u'/' + kept[0]), bad);

    // Loading the same unreadable text again does not pile up rescue files.
    PreferencesStore::setNow(kBooks, QString::fromUtf8(bad));
    QCoro::waitFor(BookService::load());
    EXPECT_EQ(rescueFiles(box.libraryFolder).size(), 1);
}

TEST(Settings, TextFormatAndRoundTrip)
{
    struct Case {
        double volume, textSize;
        const char* expected;
    };
    const Case cases[] = {
        {1.0, 18.0, R"({"saveLocation":"","audioQuality":"high","volume":1.0,"textSize":18.0,"confirmDeletes":true})"},
        {0.35, 14.5, R"({"saveLocation":"","audioQuality":"high","volume":0.35,"textSize":14.5,"confirmDeletes":true})"},
        {0.1 + 0.2, 28.0, R"({"saveLocation":"","audioQuality":"high","volume":0.30000000000000004,"textSize":28.0,"confirmDeletes":true})"},
        {0.0, 1e-7, R"({"saveLocation":"","audioQuality":"high","volume":0.0,"textSize":1e-07,"confirmDeletes":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Sandbox box;
        PlumSettings& s = PlumSettings::instance();
        s.volume = c.volume;
        s.textSize = c.textSize;
        QCoro::waitFor(s.save());
        EXPECT_EQ(PreferencesStore::getNow(kSettings), QString::fromUtf8(c.expected));
        s.resetForTesting();
        QCoro::waitFor(s.load());
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.textSize, c.textSize);
    }

    Sandbox box;
    PlumSettings& s = PlumSettings::instance();
    s.saveLocation = QStringLiteral("C:\\Users\\zoë\\\"books\"");
    s.audioQuality = QStringLiteral("studio");
    s.confirmDeletes = false;
    QCoro::waitFor(s.save());
    EXPECT_EQ(PreferencesStore::getNow(kSaveLocation), s.saveLocation);
    s.resetForTesting();
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.saveLocation, QStringLiteral("C:\\Users\\zoë\\\"books\""));
    EXPECT_EQ(s.audioQuality, QStringLiteral("studio"));
    EXPECT_FALSE(s.confirmDeletes);
}

TEST(Settings, LoadReadsStoredTextOrFallsBackToTheMirror)
{
    Sandbox box;
    PlumSettings& s = PlumSettings::instance();

    PreferencesStore::setNow(kSettings, QStringLiteral(R"({"volume":2,"confirmDeletes":null,"other":[1]})"));
    PreferencesStore::setNow(kSaveLocation, QStringLiteral("/ignored/when/settings/exist"));
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.volume, 2.0);
    EXPECT_EQ(s.textSize, 18.0);
    EXPECT_TRUE(s.confirmDeletes);
    EXPECT_EQ(s.saveLocation, QString());
    EXPECT_EQ(PreferencesStore::getNow(kSaveLocation), QString());  // mirrored
    EXPECT_TRUE(s.toJsonText().contains(QStringLiteral("\"volume\":2.0")));

    // Absent settings: only saveLocation changes, taken from its mirror key.
    s.resetForTesting();
    s.volume = 0.25;
    PreferencesStore::removeNow(kSettings);
    PreferencesStore::setNow(kSaveLocation, QStringLiteral("/media/stick"));
    QSignalSpy notified(&s, &PlumSettings::changed);
    QCoro::waitFor(s.load());
    EXPECT_EQ(s.saveLocation, QStringLiteral("/media/stick"));
    EXPECT_EQ(s.volume, 0.25);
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
    EXPECT_EQ(notified.count(), 3);
    EXPECT_FALSE(PreferencesStore::getNow(kSettings).has_value());
    QCoro::waitFor(s.save());
    EXPECT_EQ(notified.count(), 4);
    EXPECT_EQ(PreferencesStore::getNow(kSettings),
              QStringLiteral(R"({"saveLocation":"","audioQuality":"high","volume":0.4,"textSize":22.0,"confirmDeletes":true})"));
}

TEST(Settings, UnreadableSettingsAreKeptAndDefaultsUsed)
{
    const char* unreadable[] = {R"({"volume":"loud","textSize":24})", R"(["high"])", "{not json", R"({"audioQuality":3})"};
    for (const char* stored : unreadable) {
        SCOPED_TRACE(stored);
        Sandbox box;
        PreferencesStore::setNow(kSettings, QString::fromUtf8(stored));
        PreferencesStore::setNow(kSaveLocation, QStringLiteral("/media/stick"));
        const StartupReport report = QCoro::waitFor(loadStartupState());
        PlumSettings& s = PlumSettings::instance();
        EXPECT_EQ(s.textSize, 18.0);
        EXPECT_EQ(s.volume, 1.0);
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
    box.platform->folderAnswers = {std::nullopt, QUrl(QStringLiteral("https://example.invalid/x")),
                                   QUrl::fromLocalFile(picked)};
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[]"))), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[]"))), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(copyPath(picked)));
    EXPECT_EQ(QCoro::waitFor(local_files_io::chooseLibraryFolder(QStringLiteral("[{\"title\":\"é\"}]"))), picked);
    EXPECT_EQ(readFile(copyPath(picked)), QByteArray("[{\"title\":\"é\"}]"));
    EXPECT_EQ(box.platform->folderCalls, 3);
}

TEST(LocalFiles, BinaryFileNameCannotLeaveTheFolder)
{
    Sandbox box;
    const QString folder = box.folder(QStringLiteral("out"));
    for (const char* name : {"../escape.pdf", "sub/escape.pdf", "..", ""}) {
        EXPECT_TRUE(QCoro::waitFor(throwsFileError(local_files_io::writeBinaryFile(folder, QString::fromUtf8(name), "x"))))
            << name;
    }
    EXPECT_FALSE(QFileInfo::exists(box.tmp.filePath(QStringLiteral("escape.pdf"))));
    QCoro::waitFor(local_files_io::writeBinaryFile(folder, QStringLiteral("Story.pdf"), "%PDF"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Story.pdf")), QByteArray("%PDF"));
}
