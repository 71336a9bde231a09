// The media block: pictures, the play buttons, the players it makes and releases, its messages.
// Players are scripted here; real playback is checked in test_media_playback.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "services/local_files_io.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "widgets/art_backdrop.h"
#include "widgets/media_block.h"
#include "widgets/media_view_io.h"
#include "picture_bombs.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace plumleaf;
using plumleaf::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// One ordered record shared by the fakes of a test. They hold it by reference, so it must outlive
// every player, and a test can compare the whole sequence of calls across several players.
struct Log {
    QStringList events;
};

// Stands in for the audio player. The two setters only store their values; these reach the log
// when a start finishes, so an entry shows the settings that were in force for that sound.
class FakeAudio : public AudioPlayer {
public:
    explicit FakeAudio(Log& log) : m_log(log) {}
    void setLowLatency(bool on) override { m_low = on; }
    void setVolume(double volume) override { m_volume = volume; }
    bool lastStartWasLowLatency() const override { return m_low; }
    QCoro::Task<void> playBytes(QByteArray bytes) override { co_await start(QStringLiteral("bytes:") + QString::fromLatin1(bytes)); }
    QCoro::Task<void> playFile(QString path) override { co_await start(QStringLiteral("file:") + QFileInfo(path).fileName()); }

private:
    QCoro::Task<void> start(QString what)
    {
        // The 30 ms wait suspends the coroutine and returns to the event loop, which keeps the
        // block busy long enough for a test to see its label while opening. The log entry is
        // written only after the wait.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30ms);
        co_await timer;
        m_log.events << QStringLiteral("audio %1 low=%2 volume=%3").arg(what).arg(m_low).arg(m_volume);
    }
    Log& m_log;
    bool m_low = false;
    // Below any real volume, so a sound started without a call to setVolume would show up in the
    // log as volume=-1.
    double m_volume = -1;
};

// Logs each step of a player's life with its number, so that the steps of an old and a new player
// can be told apart when they interleave. The fake never opens the file it was made for.
class FakeVideo : public VideoPlayer {
public:
    FakeVideo(Log& log, int n, bool failPrepare) : m_log(log), m_n(n), m_fail(failPrepare)
    {
        m_log.events << QStringLiteral("make %1").arg(n);
    }
    ~FakeVideo() override
    {
        m_log.events << QStringLiteral("gone %1").arg(m_n);
        // The view may already have been destroyed by a parent widget. The QPointer is then null
        // and the delete does nothing; otherwise the view is destroyed here.
        delete m_view.data();
    }
    // The entry is logged before the throw, so a failed preparation still appears in the sequence.
    // The exception reaches the caller when it awaits the task.
    QCoro::Task<void> prepare() override
    {
        m_log.events << QStringLiteral("prepare %1").arg(m_n);
        if (m_fail)
            throw PlaybackError("cannot");
        co_return;
    }
    void setVolume(double v) override { m_log.events << QStringLiteral("volume %1 %2").arg(m_n).arg(v); }
    void play() override { m_log.events << QStringLiteral("play %1").arg(m_n); }
    QCoro::Task<void> release() override
    {
        m_log.events << QStringLiteral("release %1").arg(m_n);
        co_return;
    }
    QWidget* view() override { return m_view.data(); }
    QSize videoSize() const override { return {320, 160}; }
    int framesShown() const override { return 0; }

private:
    Log& m_log;
    int m_n;
    bool m_fail;
    QPointer<QWidget> m_view = new QWidget;
};

class FakeFactory : public PlayerFactory {
public:
    explicit FakeFactory(Log& log) : m_log(log) {}
    std::unique_ptr<AudioPlayer> makeAudio() override
    {
        m_log.events << QStringLiteral("make audio");
        return std::make_unique<FakeAudio>(m_log);
    }
    // This entry comes before the "make" entry, which the FakeVideo constructor writes. Numbers
    // start at 1 because the counter is raised before use.
    std::unique_ptr<VideoPlayer> makeVideo(const QString& path) override
    {
        m_log.events << QStringLiteral("video for ") + QFileInfo(path).fileName();
        return std::make_unique<FakeVideo>(m_log, ++videos, failPrepare);
    }
    // Copied into each player as it is made, so a change affects only later players.
    bool failPrepare = false;
    int videos = 0;

private:
    Log& m_log;
};

// The message on show comes first, then the waiting ones, so a comparison with a one-entry list
// also proves that nothing else was queued.
QStringList messages()
{
    QStringList all = pendingPlumMessages();
    if (!currentPlumMessage().isEmpty())
        all.prepend(currentPlumMessage());
    return all;
}

// Gives each test its own preferences database, platform, settings, message queue and player
// factory, all set before any block is made. Blocks made by show() live in the panels until the
// fixture is destroyed, which is after TearDown.
class MediaBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(docs);
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        test::ScriptedPlatform::install(docs);
        PlumSettings::instance().resetForTesting();
        clearPlumMessagesForTesting();
        auto factory = std::make_unique<FakeFactory>(log);
        // The plain pointer is taken before the move, which leaves the local unique_ptr empty.
        // Tests use it to steer the installed factory and must not delete it.
        fakes = factory.get();
        PlayerFactory::install(std::move(factory));
    }
    void TearDown() override
    {
        // Blocks in the panels still exist here and may hold players. That works because the fake
        // players refer to the log, not to the factory that made them.
        PlayerFactory::install(nullptr);
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        clearPlumMessagesForTesting();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        // The local QFile closes when the function returns, so the bytes are flushed to disk
        // before the caller uses the path.
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A block in a media panel whose rows are 300 wide.
    MediaBlock* show(const MediaItem& item, bool deletable = false, std::function<void()> onDelete = {})
    {
        // An empty onDelete is replaced by a function that does nothing, so the block is always
        // given something callable.
        auto* block = new MediaBlock(item, deletable, onDelete ? onDelete : [] {});
        auto& panel = panels.emplace_back(std::make_unique<ParchmentList>());
        panel->resize(310, 700);
        panel->addRow(block);
        panel->show();
        // Lets the pending show and layout events run, so that a test starts with a block that has
        // been laid out.
        QApplication::processEvents();
        return block;
    }

    // The order of these members matters. docs is built from tmp, so tmp comes first. Members are
    // destroyed in reverse, so the panels go before the log, into which their blocks' video
    // players still write "gone".
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    Log log;
    FakeFactory* fakes = nullptr;
    std::vector<std::unique_ptr<ParchmentList>> panels;  // each owns its block
};

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A JPEG of w × h whose EXIF orientation says "turn 90° clockwise" (6).
QByteArray jpegTurnedRight(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // The lengths are given explicitly because the data holds zero bytes, at which a plain C
    // string would end.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                          // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);  // Orientation, SHORT, 1, 6
    tiff += QByteArray(4, '\0');                              // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is big-endian and counts its own two bytes but not the marker. Here the
    // payload is 6 + 8 + 2 + 12 + 4 = 32 bytes, so the length is 34, written as 0x00 0x22.
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    // The segment goes directly after the two-byte start-of-image marker, ahead of everything else
    // the encoder wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}
} // namespace

TEST_F(MediaBlockTest, PicturesFillTheWidthKeepTheirProportionsAndFollowExif)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // The size after the EXIF turn: the JPEG is stored as 60 × 20 but must be reported as 20 ×
        // 60.
        QSize picture;
    } cases[] = {
        {"wide.png", png(200, 100), {200, 100}},
        {"turned.jpg", jpegTurnedRight(60, 20), {20, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name), c.bytes);
        auto block = show({QStringLiteral("1"), QStringLiteral("image"), path, QString::fromLatin1(c.name)});
        ASSERT_TRUE(block->picture());
        ASSERT_TRUE(waitUntil([&] { return block->picture()->hasPicture(); }));
        EXPECT_EQ(block->picture()->pictureSize(), c.picture);
        // Multiplying first keeps the integer division exact: 300 * 100 / 200 = 150 and 300 * 60 /
        // 20 = 900. Dividing first would give 0 for the wide picture.
        const int expected = 300 * c.picture.height() / c.picture.width();
        // The result is not checked here: after a timeout, the comparison below fails and prints
        // the actual height.
        waitUntil([&] { return block->picture()->height() == expected; }, 1000);
        EXPECT_EQ(block->picture()->width(), 300);
        EXPECT_EQ(block->picture()->height(), expected);
        EXPECT_FALSE(block->playButton());
    }
}

// Needs ffmpeg on the path to generate one second of a 40 × 20 animation at 20 frames a second. At
// the row width of 300 the height is 300 * 20 / 40 = 150.
TEST_F(MediaBlockTest, GifPlaysItsFrames)
{
    const QString gif = tmp.filePath(QStringLiteral("dance.gif"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=40x20:rate=20", "-t", "1", "-y", gif});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    auto block = show({QStringLiteral("1"), QStringLiteral("gif"), gif, QStringLiteral("dance.gif")});
    ASSERT_TRUE(waitUntil([&] { return block->picture()->hasPicture(); }));
    EXPECT_TRUE(block->picture()->isAnimated());
    // Any frame may be current by now, so the test waits for a different one rather than for a
    // particular number.
    const int first = block->picture()->currentFrame();
    EXPECT_TRUE(waitUntil([&] { return block->picture()->currentFrame() != first; }));
    EXPECT_EQ(block->picture()->height(), 150);
}

TEST_F(MediaBlockTest, MissingPicturesSayNotFoundAndStoredOnesAppearWhenRead)
{
    // Writing and then removing the file gives a valid path in an existing folder with nothing
    // behind it. The loop pairs it with a stored reference for which no entry was written.
    const QString gone = file(QStringLiteral("gone.png"), png(10, 10));
    QFile::remove(gone);
    for (const QString& reference : {gone, QStringLiteral("prefs:404")}) {
        SCOPED_TRACE(reference.toStdString());
        auto block = show({QStringLiteral("1"), QStringLiteral("image"), reference, QStringLiteral("x.png")});
        EXPECT_TRUE(waitUntil([&] { return block->picture()->message() == QStringLiteral("This picture could not be found."); }));
        EXPECT_FALSE(block->picture()->hasPicture());
    }

    ASSERT_TRUE(QCoro::waitFor(local_files_io::writeMediaBytes(QStringLiteral("77"), png(40, 10))));
    // This block has no panel and is never shown, so the check also requires that reading a stored
    // picture does not depend on the widget being visible.
    auto block = std::make_unique<MediaBlock>(MediaItem{QStringLiteral("77"), QStringLiteral("image"), QStringLiteral("prefs:77"), QStringLiteral("x.png")}, false, [] {});
    ASSERT_TRUE(waitUntil([&] { return block->picture()->hasPicture(); }));
    EXPECT_EQ(block->picture()->pictureSize(), QSize(40, 10));
    EXPECT_TRUE(block->picture()->message().isEmpty());
}

TEST_F(MediaBlockTest, PictureClaimingTooManyPixelsSaysSoWithoutDecoding)
{
    // The data comes from a real 8 × 8 picture, but claims 30000 × 30000, which is 900 million
    // pixels. The refusal must have its own message, distinct from the one for a missing picture.
    const QByteArray bomb = test::pngClaiming(png(8, 8), 30000, 30000);
    auto block = show({QStringLiteral("1"), QStringLiteral("image"), file(QStringLiteral("bomb.png"), bomb), QStringLiteral("bomb.png")});
    EXPECT_TRUE(waitUntil([&] { return block->picture()->message() == QStringLiteral("This picture is too large to show."); }));
    EXPECT_FALSE(block->picture()->hasPicture());
}

TEST_F(MediaBlockTest, NameRowAndDeleteOnlyWhenDeletable)
{
    int deletes = 0;
    // The path need not exist, because neither block in this test is played.
    auto editing = show({QStringLiteral("1"), QStringLiteral("audio"), QStringLiteral("/x.mp3"), QStringLiteral("Song of the sea.mp3")}, true,
                        [&] { ++deletes; });
    ASSERT_TRUE(editing->deleteButton());
    EXPECT_EQ(editing->deleteButton()->label(), QStringLiteral("Delete Media"));
    EXPECT_TRUE(editing->findChild<QLabel*>() && editing->findChild<QLabel*>()->text() == QStringLiteral("Song of the sea.mp3"));
    editing->deleteButton()->click();
    EXPECT_EQ(deletes, 1);

    auto viewing = show({QStringLiteral("1"), QStringLiteral("audio"), QStringLiteral("/x.mp3"), QStringLiteral("Song of the sea.mp3")});
    EXPECT_FALSE(viewing->deleteButton());
    // Holds only while a block that cannot be deleted contains no QLabel at all; a label added for
    // another purpose would break this check.
    EXPECT_FALSE(viewing->findChild<QLabel*>());
    EXPECT_EQ(viewing->playButton()->label(), QStringLiteral("Play Audio"));
}

// Three presses must give a single "make audio" entry. Quality and volume are changed after the
// block was built, so they have to be read at each press.
TEST_F(MediaBlockTest, AudioUsesOnePlayerWithTheSettingsOfEachPress)
{
    const QString song = file(QStringLiteral("song.mp3"), "mp3");
    auto block = show({QStringLiteral("1"), QStringLiteral("audio"), song, QStringLiteral("song.mp3")});

    PlumSettings::instance().audioQuality = QStringLiteral("standard");
    PlumSettings::instance().volume = 0.25;
    block->playButton()->click();
    // Checked before the event loop runs again, so the label must change within the click itself.
    EXPECT_EQ(block->playButton()->label(), QStringLiteral("Opening..."));
    ASSERT_TRUE(waitUntil([&] { return !block->busy(); }));
    EXPECT_EQ(block->playButton()->label(), QStringLiteral("Play Audio"));

    for (const char* quality : {"high", "studio"}) {
        PlumSettings::instance().audioQuality = QString::fromLatin1(quality);
        PlumSettings::instance().volume = 0.75;
        block->playButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !block->busy(); }));
    }
    EXPECT_EQ(log.events, (QStringList{
                              "make audio",
                              "audio file:song.mp3 low=1 volume=0.25",
                              "audio file:song.mp3 low=0 volume=0.75",
                              "audio file:song.mp3 low=0 volume=0.75",
                          }));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(MediaBlockTest, StoredAudioPlaysFromBytesAndAMissingEntryIsNotFound)
{
    ASSERT_TRUE(QCoro::waitFor(local_files_io::writeMediaBytes(QStringLiteral("5"), "tune")));
    auto stored = show({QStringLiteral("5"), QStringLiteral("audio"), QStringLiteral("prefs:5"), QStringLiteral("tune.wav")});
    stored->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !stored->busy(); }));
    // The test sets neither quality nor volume, so low=0 and volume=1 follow from the settings as
    // SetUp reset them. Only the last entry is compared because "make audio" comes before it.
    EXPECT_EQ(log.events.last(), QStringLiteral("audio bytes:tune low=0 volume=1"));

    auto missing = show({QStringLiteral("6"), QStringLiteral("audio"), QStringLiteral("prefs:6"), QStringLiteral("gone.wav")});
    missing->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !missing->busy(); }));
    EXPECT_EQ(missing->playButton()->label(), QStringLiteral("Play Audio"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("This audio could not be found.")});
}

TEST_F(MediaBlockTest, VideoReleasesThePreviousPlayerBeforePreparingTheNextAndShowsThePicture)
{
    const QString clip = file(QStringLiteral("clip.mp4"), "mp4");
    // Any kind other than image, gif or audio plays as a video.
    for (const char* kind : {"video", "film"}) {
        SCOPED_TRACE(kind);
        // Clearing the log and the counter lets both kinds be compared with the same list,
        // numbered from 1. The block of the previous round was deleted at its end, so it can add
        // nothing late.
        log.events.clear();
        fakes->videos = 0;
        PlumSettings::instance().volume = 0.5;
        auto block = show({QStringLiteral("1"), QString::fromLatin1(kind), clip, QStringLiteral("clip.mp4")});
        EXPECT_EQ(block->playButton()->label(), QStringLiteral("Play Video"));
        block->playButton()->click();
        ASSERT_TRUE(waitUntil([&] { return block->videoPlayer(); }));
        QWidget* view = block->videoPlayer()->view();
        QApplication::processEvents();
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->width(), 300);
        EXPECT_EQ(view->height(), 150);  // 320 × 160 at the block's width

        block->playButton()->click();
        // "play 2" is the last step of the second press, so once it is logged the whole
        // replacement has run.
        ASSERT_TRUE(waitUntil([&] { return log.events.contains(QStringLiteral("play 2")); })) << log.events.join(u',').toStdString();
        EXPECT_EQ(block->playButton()->label(), QStringLiteral("Play Video"));
        // Deleting a child widget removes it from its parent, so the panel will not delete it
        // again. The log must then end in "gone 2" with no "release 2": destroying the block
        // destroys its player without calling release().
        delete block;
        // The second player is made while the first still exists, but the first must be released
        // and destroyed before the second is prepared.
        EXPECT_EQ(log.events, (QStringList{
                                  "video for clip.mp4", "make 1", "prepare 1", "volume 1 0.5", "play 1",
                                  "video for clip.mp4", "make 2", "release 1", "gone 1", "prepare 2", "volume 2 0.5", "play 2",
                                  "gone 2",
                              }));
    }
}

TEST_F(MediaBlockTest, VideoFailures)
{
    auto missing = show({QStringLiteral("1"), QStringLiteral("video"), tmp.filePath(QStringLiteral("none.mp4")), QStringLiteral("none.mp4")});
    missing->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("This video could not be found.")});
    // No entry at all means the missing file was noticed before the factory was asked for a
    // player.
    EXPECT_TRUE(log.events.isEmpty());

    // Without this, the wait below would end at once on the message left by the first block.
    clearPlumMessagesForTesting();
    fakes->failPrepare = true;
    auto broken = show({QStringLiteral("2"), QStringLiteral("video"), file(QStringLiteral("bad.mp4"), "bad"), QStringLiteral("bad.mp4")});
    broken->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("This video could not be played.")});
    // A player that fails to prepare is still released and then destroyed, and is never given a
    // volume or played. It is number 1 because the missing file used up no number.
    EXPECT_EQ(log.events, (QStringList{"video for bad.mp4", "make 1", "prepare 1", "release 1", "gone 1"}));
    EXPECT_FALSE(broken->videoPlayer());
}

TEST_F(MediaBlockTest, StoredVideoIsWrittenToATemporaryFileOfItsId)
{
    ASSERT_TRUE(QCoro::waitFor(local_files_io::writeMediaBytes(QStringLiteral("31"), "video bytes")));
    // Calls openVideo directly, without a block. waitFor runs an event loop until the task is done
    // and hands back its result.
    std::unique_ptr<VideoPlayer> player = QCoro::waitFor(openVideo(QStringLiteral("prefs:31")));
    ASSERT_TRUE(player);
    EXPECT_EQ(log.events.first(), QStringLiteral("video for plumleaf_31"));
    QFile temp(QDir(QDir::tempPath()).filePath(QStringLiteral("plumleaf_31")));
    ASSERT_TRUE(temp.open(QIODevice::ReadOnly));
    EXPECT_EQ(temp.readAll(), QByteArray("video bytes"));
    // The file lies in the system's temporary folder, not in the fixture's own, so it would
    // outlast the test if it were not removed here.
    temp.remove();
    // An id with no stored entry gives a null player, not an exception.
    EXPECT_FALSE(QCoro::waitFor(openVideo(QStringLiteral("prefs:32"))));
}
