// Real playback through the media block: a private PulseAudio daemon with a null sink, its
// monitor recorded while the block plays generated sounds; a generated video must deliver frames.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "widgets/art_backdrop.h"
#include "widgets/media_block.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>

using namespace plumleaf;
using plumleaf::test::waitUntil;

namespace {
QTemporaryDir* fixtures = nullptr;
QProcess* pulse = nullptr;

bool run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QString fixture(const char* name) { return fixtures->filePath(QString::fromLatin1(name)); }

struct Level {
    double peak = 0, rms = 0;
};

// Peak and RMS (full scale = 1) of signed 16-bit mono samples.
Level levelOf(const QByteArray& raw)
{
    Level level;
    const qsizetype n = raw.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(raw.constData() + 2 * i) / 32768.0;
        level.peak = std::max(level.peak, std::abs(v));
        sum += v * v;
    }
    level.rms = n ? std::sqrt(sum / n) : 0;
    return level;
}

class MediaPlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // HOME and XDG_RUNTIME_DIR are this process's own temporary folders (test main).
        fixtures = new QTemporaryDir;
        pulse = new QProcess;
        pulse->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The daemon ends with this process even when a test crashes.
        pulse->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        pulse->start(QStringLiteral("pulseaudio"),
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
                      "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=ci_sink"});
        ASSERT_TRUE(pulse->waitForStarted(10000)) << "pulseaudio did not start";
        ASSERT_TRUE(waitUntil([] { return QProcess::execute(QStringLiteral("pactl"), {"info"}) == 0; }, 15000));
        ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"set-default-sink", "ci_sink"}), 0);

        // Sine tones of amplitude 0.8, two seconds: a 16-bit PCM WAV and an MP3.
        run(QStringLiteral("sox"), {"-n", "-b", "16", "-r", "44100", "-c", "2", fixture("tone.wav"), "synth", "2", "sine", "440", "vol", "0.8"});
        run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t):s=44100:d=2", "-c:a", "libmp3lame", "-b:a", "192k", "-y", fixture("tone.mp3")});
        run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=3", "-f", "lavfi", "-i", "sine=f=330:d=3",
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-y", fixture("clip.mp4")});
    }
    static void TearDownTestSuite()
    {
        if (pulse) {
            pulse->terminate();  // our own daemon, by its process
            if (!pulse->waitForFinished(5000))
                pulse->kill();
            pulse->waitForFinished(2000);
        }
        delete pulse;
        pulse = nullptr;
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override
    {
        if (!pulse || pulse->state() != QProcess::Running)
            GTEST_FAIL() << "no audio server";
        PreferencesStore::setDatabasePathForTesting(dir.filePath(QStringLiteral("prefs.sqlite3")));
        test::ScriptedPlatform::install(dir.path());
        PlumSettings::instance().resetForTesting();
        clearPlumMessagesForTesting();
    }
    void TearDown() override
    {
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
    }
    MediaBlock* show(const MediaItem& item)
    {
        auto* block = new MediaBlock(item, false, [] {});
        panel.resize(330, 700);
        panel.setChildren({block});
        panel.show();
        QApplication::processEvents();
        return block;
    }
    // Records the null sink for `seconds` while `act` runs; returns mono 16-bit samples.
    QByteArray record(double seconds, const std::function<void()>& act)
    {
        QProcess recorder;
        recorder.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "pulse", "-i", "ci_sink.monitor", "-t", QString::number(seconds),
                                                  "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
        EXPECT_TRUE(recorder.waitForStarted(5000));
        QTest::qWait(600);  // the recorder is listening
        act();
        EXPECT_TRUE(waitUntil([&] { return recorder.state() == QProcess::NotRunning; }, int(seconds * 1000) + 15000));
        return recorder.readAllStandardOutput();
    }

    QTemporaryDir dir;
    ParchmentList panel;
};
} // namespace

TEST_F(MediaPlaybackTest, SoundIsHeardAtTheSetVolumeInBothQualityModes)
{
    const struct {
        const char* file;
        const char* quality;
        double volume;
        bool lowLatency;  // the WAV goes through the low-latency player; an MP3 falls back
    } cases[] = {
        {"tone.wav", "standard", 1.0, true},
        {"tone.wav", "high", 0.5, false},
        {"tone.mp3", "standard", 0.5, false},
        {"tone.mp3", "studio", 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.quality);
        MediaBlock* block = show({QStringLiteral("1"), QStringLiteral("audio"), fixture(c.file), QString::fromLatin1(c.file)});
        PlumSettings::instance().audioQuality = QString::fromLatin1(c.quality);
        PlumSettings::instance().volume = c.volume;
        const QByteArray heard = record(2.5, [&] {
            block->playButton()->click();
            EXPECT_TRUE(waitUntil([&] { return !block->busy(); }, 15000));
        });
        ASSERT_TRUE(block->audioPlayer());
        EXPECT_EQ(block->audioPlayer()->lastStartWasLowLatency(), c.lowLatency);
        EXPECT_TRUE(pendingPlumMessages().isEmpty() && currentPlumMessage().isEmpty()) << currentPlumMessage().toStdString();

        const Level level = levelOf(heard);
        const double expected = 0.8 * c.volume;
        std::cout << "  " << c.file << " " << c.quality << " volume " << c.volume << ": peak " << level.peak << ", rms " << level.rms
                  << " (" << heard.size() / 88200.0 << " s recorded)\n";
        EXPECT_GT(level.rms, 0.1 * expected) << "silence";
        EXPECT_NEAR(level.peak, expected, 0.25 * expected);
        QTest::qWait(300);
    }
}

TEST_F(MediaPlaybackTest, AMissingSoundFileCannotBePlayed)
{
    MediaBlock* block = show({QStringLiteral("1"), QStringLiteral("audio"), dir.filePath(QStringLiteral("gone.mp3")), QStringLiteral("gone.mp3")});
    block->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !block->busy(); }, 25000));
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("This audio could not be played."));
    EXPECT_EQ(block->playButton()->label(), QStringLiteral("Play Audio"));
}

TEST_F(MediaPlaybackTest, VideoFramesArriveInTheBlock)
{
    MediaBlock* block = show({QStringLiteral("1"), QStringLiteral("video"), fixture("clip.mp4"), QStringLiteral("clip.mp4")});
    block->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return block->videoPlayer() != nullptr; }, 15000));
    QWidget* view = block->videoPlayer()->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(waitUntil([&] { return block->videoPlayer()->framesShown() >= 10; }, 10000))
        << block->videoPlayer()->framesShown() << " frames";
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(block->videoPlayer()->videoSize(), QSize(160, 90));
    EXPECT_TRUE(waitUntil([&] { return view->height() == view->width() * 90 / 160; }, 2000)) << view->width() << "x" << view->height();

    // Pressing again starts a new player; the old one is gone.
    QPointer<QWidget> first(view);
    block->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return first.isNull() && block->videoPlayer(); }, 15000));
    EXPECT_TRUE(currentPlumMessage().isEmpty());
}
