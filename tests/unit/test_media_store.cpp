// The media store against real files and the real SQLite preferences store.
#include "scripted_platform.h"
#include "services/copy_ticket.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/store_keys.h"
#include "services/preferences_store.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plumleaf;
namespace io = plumleaf::local_files_io;

namespace {

// Drives MediaService and the file helpers under it with real files in a temporary folder, then
// checks what is left on disk and in the preferences store. A Sandbox points the process-wide
// platform and database path at that folder; a test queues dialog answers on it and runs the
// coroutines to their end with QCoro::waitFor. A pick copies the chosen file into the media
// folder, or its bytes into the store when there is no such folder, and the item's path is the
// reference that reading and deleting take. Because that state is shared, only one Sandbox may be
// alive at a time.
struct Sandbox {
    // Declared first because docs and media are built from it in declaration order. It is also
    // destroyed last, after the destructor body has closed the database that lives inside it.
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    // Only docs is created by the constructor. This folder appears when a pick or a test makes it,
    // so a test can also put a plain file or a link in its place.
    QString media = docs + QStringLiteral("/plumleaf_media");
    test::ScriptedPlatform* platform = nullptr;

    Sandbox()
    {
        QDir().mkpath(docs);
        // The path must be set before a test touches the store. It lies beside docs, so the
        // database files do not turn up in listings of the media folder.
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("data/prefs.sqlite3")));
        platform = &test::ScriptedPlatform::install(docs);
    }
    ~Sandbox()
    {
        PreferencesStore::closeForTesting();
        PlatformSeam::install(nullptr);
    }
    // Writes a file below the temporary folder and returns its full path. Parent folders are made
    // as needed and an existing file is replaced. The path is relative to the temporary folder,
    // not to docs, so files for the media folder need the docs/plumleaf_media/ prefix. The QFile
    // closes on return, so the bytes are on disk before the caller uses the path.
    QString file(const QString& relative, const QByteArray& bytes)
    {
        const QString path = tmp.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Answers are queued and each pick uses one; with none queued the dialog counts as cancelled.
    // The name is given apart from the path, so a test can report a name that the file on disk
    // does not have.
    void answer(const QString& name, const QString& path) { platform->fileAnswers.push_back(PickedFile{name, path}); }
    // A folder that does not exist gives an empty list, so an empty result covers both "nothing
    // stored" and "folder not even created".
    QStringList mediaFiles() const { return QDir(media).entryList(QDir::Files); }
};

// A failed open returns a marker text instead of empty bytes, so a missing file cannot pass for an
// empty one in a comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// No value means that nothing is found under the reference. A reference expected to fail with an
// error belongs in readMediaThrows instead.
std::optional<QByteArray> readMedia(const QString& reference)
{
    return QCoro::waitFor(io::readMediaBytes(reference));
}

// waitFor never returns from a task that throws; this reports the throw instead.
bool readMediaThrows(const QString& reference)
{
    // The reference is a parameter and not a capture: parameters are copied into the coroutine's
    // own frame, while captures would live in the temporary lambda object.
    return QCoro::waitFor([](QString r) -> QCoro::Task<bool> {
        try {
            co_await io::readMediaBytes(r);
        } catch (const std::exception&) {
            co_return true;
        }
        co_return false;
    }(reference));
}
} // namespace

TEST(MediaStore, CancelledPickStoresNothingAndOffersTheKindsExtensions)
{
    const struct {
        const char* kind;
        const char* filterName;
        QStringList patterns;
    } cases[] = {
        {"image", "Files (*.png,*.jpg,*.jpeg,*.webp,*.bmp,*.gif)", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.gif"}},
        {"gif", "Files (*.gif)", {"*.gif"}},
        {"audio", "Files (*.mp3,*.wav,*.m4a,*.aac,*.ogg)", {"*.mp3", "*.wav", "*.m4a", "*.aac", "*.ogg"}},
        {"video", "Files (*.mp4,*.mov,*.webm,*.mkv,*.avi)", {"*.mp4", "*.mov", "*.webm", "*.mkv", "*.avi"}},
        {"sticker", "Files (*.png,*.jpg,*.jpeg,*.webp,*.bmp,*.gif)", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.gif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new sandbox for each case keeps the recorded calls apart, so exactly one call is
        // expected every time. It is destroyed at the end of the round, before the next one is
        // installed.
        Sandbox box;
        EXPECT_FALSE(QCoro::waitFor(MediaService::pick(QString::fromLatin1(c.kind))));
        ASSERT_EQ(box.platform->fileCalls.size(), 1);
        EXPECT_EQ(box.platform->fileCalls[0].title, QStringLiteral("Choose a file"));
        EXPECT_EQ(box.platform->fileCalls[0].filterName, QString::fromLatin1(c.filterName));
        EXPECT_EQ(box.platform->fileCalls[0].patterns, c.patterns);
        EXPECT_TRUE(box.mediaFiles().isEmpty());
    }
}

TEST(MediaStore, PickedPictureIsCopiedUnderItsIdIntoTheMediaFolder)
{
    Sandbox box;
    const QString source = box.file(QStringLiteral("Pictures/Sea cliff.png"), "png bytes \x01\x02");
    box.answer(QStringLiteral("Sea cliff.png"), source);

    const std::optional<MediaItem> item = QCoro::waitFor(MediaService::pick(QStringLiteral("image")));
    ASSERT_TRUE(item);
    // An id has sixteen digits and does not start with zero, for example 1712345678901234. Lookup
    // and deletion elsewhere in these tests rely on stored names that begin with such an id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{15}$")).match(item->id).hasMatch()) << item->id.toStdString();
    EXPECT_EQ(item->kind, QStringLiteral("image"));
    EXPECT_EQ(item->name, QStringLiteral("Sea cliff.png"));
    EXPECT_EQ(item->path, box.media + u'/' + item->id + QStringLiteral("-Sea cliff.png"));
    EXPECT_EQ(readAll(item->path), QByteArray("png bytes \x01\x02"));
    EXPECT_EQ(readAll(source), QByteArray("png bytes \x01\x02"));  // the user's file is untouched
}

// Both answers name the same file, so only the id can keep the two copies apart, even when the
// picks follow each other at once. The kind comes from the request and not from the file's
// extension.
TEST(MediaStore, GifPickedAsImageKeepsKindImageAndEveryPickMakesItsOwnCopy)
{
    Sandbox box;
    const QString source = box.file(QStringLiteral("in/dance.gif"), "GIF89a...");
    box.answer(QStringLiteral("dance.gif"), source);
    box.answer(QStringLiteral("dance.gif"), source);

    const auto first = QCoro::waitFor(MediaService::pick(QStringLiteral("image")));
    const auto second = QCoro::waitFor(MediaService::pick(QStringLiteral("image")));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kind, QStringLiteral("image"));
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(box.mediaFiles().size(), 2);
    EXPECT_EQ(readAll(second->path), QByteArray("GIF89a..."));

    // Deleting one copy leaves the other.
    QCoro::waitFor(MediaService::deleteStored(*first));
    EXPECT_FALSE(QFileInfo::exists(first->path));
    EXPECT_TRUE(QFileInfo::exists(second->path));
}

TEST(MediaStore, SlashesInThePickedNameCannotLeaveTheMediaFolder)
{
    Sandbox box;
    const QString source = box.file(QStringLiteral("in/a.wav"), "RIFF");
    box.answer(QStringLiteral("..\\../evil.wav"), source);
    const auto item = QCoro::waitFor(MediaService::pick(QStringLiteral("audio")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, QStringLiteral("..\\../evil.wav"));
    // Each slash and backslash becomes an underscore while the dots stay: "..\../evil.wav" is
    // stored as "{id}-.._.._evil.wav". The item's own name keeps the original spelling for
    // display.
    EXPECT_EQ(item->path, box.media + u'/' + item->id + QStringLiteral("-.._.._evil.wav"));
    EXPECT_EQ(box.mediaFiles(), QStringList{item->id + QStringLiteral("-.._.._evil.wav")});
}

TEST(MediaStore, WithoutAMediaFolderTheBytesGoToThePreferencesStore)
{
    Sandbox box;
    // A file where the media folder should be: the folder cannot be created.
    box.file(QStringLiteral("docs/plumleaf_media"), "in the way");
    QByteArray bytes;
    // The values wrap at 256 and run through every byte value, zero included, so the round trip
    // would show bytes lost in the text form. The 3000 bytes become 4000 base64 characters.
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i * 7));
    const QString source = box.file(QStringLiteral("in/song.mp3"), bytes);
    box.answer(QStringLiteral("song.mp3"), source);

    const auto item = QCoro::waitFor(MediaService::pick(QStringLiteral("audio")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, QStringLiteral("prefs:") + item->id);
    EXPECT_EQ(PreferencesStore::getNow(store_keys::media(item->id)), QString::fromLatin1(bytes.toBase64()));
    EXPECT_EQ(readMedia(item->path), bytes);
    EXPECT_FALSE(QCoro::waitFor(io::readLocalBytes(item->path)));  // not a file path

    // Deleting follows the reference: a prefs: path removes the store entry, where a file path
    // removes the copy.
    QCoro::waitFor(MediaService::deleteStored(*item));
    EXPECT_FALSE(PreferencesStore::getNow(store_keys::media(item->id)));
    EXPECT_FALSE(readMedia(item->path));
}

TEST(MediaStore, NoDocumentsFolderAndARefusingStoreGiveNoItem)
{
    Sandbox box;
    // Without a documents folder there is no place for a media folder, which leaves the
    // preferences store as the only destination.
    box.platform->documents.clear();
    // The database would have to live below a plain file: every write is refused.
    const QString blocker = box.file(QStringLiteral("blocker"), "x");
    // The sandbox has already chosen a working database, so the store is closed before it is
    // pointed at the unusable path.
    PreferencesStore::closeForTesting();
    PreferencesStore::setDatabasePathForTesting(blocker + QStringLiteral("/prefs.sqlite3"));
    // The dialog does return a file here, so the missing item comes from the failed storing and
    // not from a cancelled pick.
    box.answer(QStringLiteral("a.png"), box.file(QStringLiteral("in/a.png"), "png"));
    EXPECT_FALSE(QCoro::waitFor(MediaService::pick(QStringLiteral("image"))));
}

TEST(MediaStore, MissingOrBrokenStoredMedia)
{
    Sandbox box;
    // A copy deleted outside the program: none, and deleting it again is quiet.
    box.answer(QStringLiteral("a.png"), box.file(QStringLiteral("in/a.png"), "png"));
    const auto item = QCoro::waitFor(MediaService::pick(QStringLiteral("image")));
    ASSERT_TRUE(item);
    ASSERT_TRUE(QFile::remove(item->path));
    EXPECT_FALSE(readMedia(item->path));
    EXPECT_NO_THROW(QCoro::waitFor(MediaService::deleteStored(*item)));

    // Missing and empty entries are none; a value that is not base64 is an error.
    EXPECT_FALSE(readMedia(QStringLiteral("prefs:123")));
    ASSERT_TRUE(PreferencesStore::setNow(store_keys::media(QStringLiteral("124")), QString()));
    EXPECT_FALSE(readMedia(QStringLiteral("prefs:124")));
    // The characters * and ! are outside the base64 alphabet, so strict decoding has to refuse
    // this text.
    ASSERT_TRUE(PreferencesStore::setNow(store_keys::media(QStringLiteral("125")), QStringLiteral("not*base64!")));
    EXPECT_TRUE(readMediaThrows(QStringLiteral("prefs:125")));
}

TEST(MediaStore, DeletingNeverReachesBeyondOurOwnCopiesAndEntries)
{
    Sandbox box;
    QDir().mkpath(box.media);
    const QString thesis = box.file(QStringLiteral("home/thesis.odt"), "years of work");
    const QString besideMedia = box.file(QStringLiteral("docs/notes.txt"), "notes");
    // The link's name has the stored form, sixteen digits and a dash, so the name alone does not
    // show that its target lies outside the media folder.
    ASSERT_TRUE(QFile::link(thesis, box.media + QStringLiteral("/1700000000000000-link.odt")));
    ASSERT_TRUE(PreferencesStore::setNow(QStringLiteral("plumleaf_books"), QStringLiteral("[]")));

    // In turn: a file elsewhere, a path that climbs out of the media folder, a link inside it that
    // leads out, a store reference spelled to reach another key, and a store reference without an
    // id.
    const QStringList references = {
        thesis,
        box.media + QStringLiteral("/../notes.txt"),
        box.media + QStringLiteral("/1700000000000000-link.odt"),
        QStringLiteral("prefs:../../plumleaf_books"),
        QStringLiteral("prefs:"),
    };
    for (const QString& reference : references) {
        SCOPED_TRACE(reference.toStdString());
        QCoro::waitFor(MediaService::deleteStored(MediaItem{QStringLiteral("1"), QStringLiteral("image"), reference, QStringLiteral("x")}));
    }
    EXPECT_EQ(readAll(thesis), QByteArray("years of work"));
    EXPECT_EQ(readAll(besideMedia), QByteArray("notes"));
    EXPECT_EQ(PreferencesStore::getNow(QStringLiteral("plumleaf_books")), QStringLiteral("[]"));
}

// The media folder may itself be a link to another folder (moved to a larger disk): our own
// copies there are still deleted, the folder's other files never are.
TEST(MediaStore, LinkedMediaFolderLosesOnlyOurCopies)
{
    Sandbox box;
    const QString elsewhere = box.tmp.filePath(QStringLiteral("papers"));
    const QString thesis = box.file(QStringLiteral("papers/thesis.txt"), "years of work");
    const QString ours = box.file(QStringLiteral("papers/1700000000000001-cliff.png"), "cliff");
    // The link takes the place of the media folder, which must not exist yet. Its target does
    // exist, because writing the two files above created it.
    ASSERT_TRUE(QFile::link(elsewhere, box.media));

    // The same file is named once through the link and once by its real path. Its name lacks the
    // id prefix, so neither spelling may delete it.
    for (const QString& reference : {box.media + QStringLiteral("/thesis.txt"), thesis}) {
        SCOPED_TRACE(reference.toStdString());
        QCoro::waitFor(MediaService::deleteStored(MediaItem{QStringLiteral("1"), QStringLiteral("image"), reference, QStringLiteral("x")}));
    }
    EXPECT_EQ(readAll(thesis), QByteArray("years of work"));

    QCoro::waitFor(MediaService::deleteStored(MediaItem{QStringLiteral("1700000000000001"), QStringLiteral("image"),
                                                        box.media + QStringLiteral("/1700000000000001-cliff.png"), QStringLiteral("cliff.png")}));
    EXPECT_FALSE(QFileInfo::exists(ours));
}

TEST(MediaStore, ReferencesFromWindowsOrAnotherMachineFindTheCopyByItsStoredName)
{
    Sandbox box;
    const QString stored = box.file(QStringLiteral("docs/plumleaf_media/1712345678901234-Sea cliff.png"), "cliff");
    // Neither folder exists here. Only the last part, "1712345678901234-Sea cliff.png", is of use,
    // and it is looked up in this machine's media folder.
    const QStringList references = {
        QStringLiteral("C:\\Users\\ana\\Documents\\plumleaf_media/1712345678901234-Sea cliff.png"),
        QStringLiteral("/home/someone-else/Documents/plumleaf_media/1712345678901234-Sea cliff.png"),
    };
    for (const QString& reference : references) {
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(readMedia(reference), QByteArray("cliff"));
    }
    // A name that is not of the stored form is not looked up.
    box.file(QStringLiteral("docs/plumleaf_media/cliff.png"), "other");
    // A file called cliff.png does lie in the media folder, so an empty result shows that the
    // missing id prefix stops the lookup.
    EXPECT_FALSE(readMedia(QStringLiteral("C:\\Pictures\\cliff.png")));

    QCoro::waitFor(MediaService::deleteStored(MediaItem{QStringLiteral("1712345678901234"), QStringLiteral("image"), references[0], QStringLiteral("Sea cliff.png")}));
    EXPECT_FALSE(QFileInfo::exists(stored));
}

TEST(MediaStore, AChunkedCopyIsWholeOrLeavesNothingAndACancelRacesItsFinish)
{
    Sandbox box;
    // A pattern that differs from chunk to chunk, ending part-way into a third chunk.
    QByteArray bytes(int(2 * copy_files::kChunkBytes + 4321), '\0');
    // The product wraps at 32 bits and its top byte is kept; i = 1 gives 2654435761 >> 24 = 158. A
    // chunk written twice or in the wrong place would therefore show in the comparison.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 24);
    const QString source = box.file(QStringLiteral("video.mp4"), bytes);
    QDir().mkpath(box.media);
    const QString destination = box.media + QStringLiteral("/1-video.mp4");

    {
        SCOPED_TRACE("whole");
        CopyTicket ticket;
        copy_files::copyInChunks(source, destination, ticket);
        EXPECT_EQ(readAll(destination), bytes);
        EXPECT_EQ(ticket.percent(), 100);
        EXPECT_EQ(box.mediaFiles(), QStringList{QStringLiteral("1-video.mp4")});
        // Finished first: a cancel comes too late to stop it, and says so.
        EXPECT_FALSE(ticket.cancel());
        EXPECT_TRUE(ticket.cancelRequested());
        EXPECT_TRUE(QFileInfo::exists(destination));
        // The later blocks expect an empty media folder, so each block clears away what it made.
        QFile::remove(destination);
    }
    {
        SCOPED_TRACE("cancelled part-way");
        CopyTicket ticket;
        int chunks = 0;
        // The hook cancels at the first chunk, and the count of one afterwards shows that no
        // second chunk was begun. By then the ticket already knows the full size.
        copy_files::setChunkHookForTesting([&](const CopyTicket& t) {
            if (++chunks == 1) {
                EXPECT_EQ(t.bytesTotal(), bytes.size());
                EXPECT_TRUE(ticket.cancel());
            }
        });
        EXPECT_THROW(copy_files::copyInChunks(source, destination, ticket), CopyCancelled);
        // The hook refers to local variables of this block and would otherwise be called again by
        // the copies below.
        copy_files::setChunkHookForTesting({});
        EXPECT_EQ(chunks, 1);
        EXPECT_FALSE(ticket.commit());  // cancelled first: it can no longer finish
        // Neither the destination nor a temporary part file may remain.
        EXPECT_TRUE(box.mediaFiles().isEmpty());
    }
    {
        SCOPED_TRACE("parts left by an interrupted copy");
        const QString stale = box.file(QStringLiteral("docs/plumleaf_media/~copying-a1B2c3.part"), "half");
        const QString fresh = box.file(QStringLiteral("docs/plumleaf_media/~copying-d4E5f6.part"), "running");
        const QString notOurs = box.file(QStringLiteral("docs/plumleaf_media/~copying-notes.txt"), "mine");
        // Only these two are made two days old. The expected outcome needs both conditions: the
        // part file that is old goes, while a recent part and an old file of another form stay.
        for (const QString& old : {stale, notOurs}) {
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        }
        // The clean-up is reached through a pick, since copyInChunks is given just one source and
        // one destination.
        box.answer(QStringLiteral("video.mp4"), source);
        const auto item = QCoro::waitFor(MediaService::pick(QStringLiteral("video")));
        ASSERT_TRUE(item);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(fresh));  // another copy may still be writing it
        EXPECT_TRUE(QFileInfo::exists(notOurs));
        for (const QString& f : {item->path, fresh, notOurs})
            QFile::remove(f);
    }
    {
        SCOPED_TRACE("source gone");
        CopyTicket ticket;
        EXPECT_THROW(copy_files::copyInChunks(box.tmp.filePath(QStringLiteral("gone.mp4")), destination, ticket), FileError);
        EXPECT_TRUE(box.mediaFiles().isEmpty());
    }
}
