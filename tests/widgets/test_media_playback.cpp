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

constexpr int kRate = 44100;

// Listens to the null sink's monitor and keeps what it hears as mono 16-bit samples. The null
// sink renders without a clock of its own, so a sound reaches the monitor an unknown while after
// it was started: the listener waits for the sound itself, never for a time.
class SinkListener {
public:
    SinkListener()
    {
        m_ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "pulse", "-i", "ci_sink.monitor", "-ac", "1", "-ar",
                                                  QString::number(kRate), "-flush_packets", "1", "-f", "s16le", "-"});
        QObject::connect(&m_ffmpeg, &QProcess::readyReadStandardOutput, [this] { m_heard += m_ffmpeg.readAllStandardOutput(); });
    }
    ~SinkListener()
    {
        m_ffmpeg.kill();  // our own recorder, by its process
        m_ffmpeg.waitForFinished(5000);
    }
    // Samples arrive: the recorder is connected to the monitor.
    bool listening() const { return m_heard.size() >= 2; }
    qsizetype samples() const { return m_heard.size() / 2; }
    // The first sample at or after `from` louder than the noise floor; -1 while there is none.
    qsizetype onset(qsizetype from) const
    {
        for (qsizetype i = from; i < samples(); ++i)
            if (std::abs(sample(i)) > kFloor)
                return i;
        return -1;
    }
    // A sound began at or after `from` and has been followed by a quarter second of quiet.
    bool soundEnded(qsizetype from) const { return endOf(from) > 0; }
    // The samples from the sound's onset to its end (empty while it has not ended).
    QByteArray sound(qsizetype from) const
    {
        const qsizetype begin = onset(from), end = endOf(from);
        return end > 0 ? m_heard.mid(2 * begin, 2 * (end - begin)) : QByteArray();
    }

private:
    static constexpr double kFloor = 0.01;
    double sample(qsizetype i) const { return qFromLittleEndian<qint16>(m_heard.constData() + 2 * i) / 32768.0; }
    qsizetype endOf(qsizetype from) const
    {
        const qsizetype begin = onset(from);
        if (begin < 0)
            return -1;
        qsizetype lastLoud = begin;
        for (qsizetype i = begin; i < samples(); ++i) {
            if (std::abs(sample(i)) > kFloor)
                lastLoud = i;
            else if (i - lastLoud > kRate / 4)
                return lastLoud + 1;
        }
        return -1;
    }

    QProcess m_ffmpeg;
    QByteArray m_heard;
};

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

        // Sine tones of amplitude 0.8, two seconds: a 16-bit PCM WAV and an MP3. A swell: a WAV of
        // 0.3 s whose amplitude grows from 0 to 0.8, so its peak is heard only if its end is.
        run(QStringLiteral("sox"), {"-n", "-b", "16", "-r", "44100", "-c", "2", fixture("tone.wav"), "synth", "2", "sine", "440", "vol", "0.8"});
        run(QStringLiteral("sox"), {"-n", "-b", "16", "-r", "44100", "-c", "2", fixture("swell.wav"), "synth", "0.3", "sine", "440", "vol", "0.8", "fade", "t", "0.3"});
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
    QTemporaryDir dir;
    ParchmentList panel;
};
} // namespace

TEST_F(MediaPlaybackTest, SoundIsHeardAtTheSetVolumeInBothQualityModes)
{
    const struct {
        const char* file;
        double seconds, rmsOfPeak;
        const char* quality;
        double volume;
        bool lowLatency;  // a WAV goes through the low-latency player; an MP3 falls back
    } cases[] = {
        {"tone.wav", 2.0, M_SQRT1_2, "standard", 1.0, true},
        {"swell.wav", 0.3, 1 / std::sqrt(6.0), "standard", 0.5, true},
        {"tone.wav", 2.0, M_SQRT1_2, "high", 0.5, false},
        {"tone.mp3", 2.0, M_SQRT1_2, "standard", 0.5, false},
        {"tone.mp3", 2.0, M_SQRT1_2, "studio", 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.quality);
        MediaBlock* block = show({QStringLiteral("1"), QStringLiteral("audio"), fixture(c.file), QString::fromLatin1(c.file)});
        PlumSettings::instance().audioQuality = QString::fromLatin1(c.quality);
        PlumSettings::instance().volume = c.volume;
        SinkListener sink;
        ASSERT_TRUE(waitUntil([&] { return sink.listening(); }, 30000)) << "the recorder hears nothing";
        const qsizetype pressedAt = sink.samples();
        block->playButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !block->busy(); }, 30000));
        ASSERT_TRUE(block->audioPlayer());
        EXPECT_EQ(block->audioPlayer()->lastStartWasLowLatency(), c.lowLatency);
        EXPECT_TRUE(pendingPlumMessages().isEmpty() && currentPlumMessage().isEmpty()) << currentPlumMessage().toStdString();
        EXPECT_TRUE(waitUntil([&] { return sink.soundEnded(pressedAt); }, 30000)) << "silence";

        const QByteArray heard = sink.sound(pressedAt);
        const Level level = levelOf(heard);
        const double expected = 0.8 * c.volume, seconds = heard.size() / 2.0 / kRate;
        std::cout << "  " << c.file << " " << c.quality << " volume " << c.volume << ": peak " << level.peak << ", rms " << level.rms
                  << ", " << seconds << " s heard from " << double(sink.onset(pressedAt) - pressedAt) / kRate << " s after the press\n";
        // The first milliseconds of a stream may miss the monitor; the rest must all be there.
        EXPECT_GE(seconds, c.seconds - 0.15) << "cut short";
        EXPECT_NEAR(level.peak, expected, 0.25 * expected);
        EXPECT_NEAR(level.rms, expected * c.rmsOfPeak, 0.25 * expected * c.rmsOfPeak);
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
