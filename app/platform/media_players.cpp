// The Qt Multimedia players behind the media block.
#include "platform/media_players.h"
#include "services/off_thread.h"
#include <QAudioOutput>
#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QVideoSink>
#include <QPainter>
#include <QVideoFrame>
#include <QWidget>
#include <QtEndian>
#include <chrono>
#include <functional>

// Work for other threads is started before it is awaited: g++ 12 destroys the temporaries of
// a co_await expression (such as a capturing lambda) twice.
namespace plumleaf {

namespace {
// Describes a chunk by position only; `at` stays -1 when the chunk was not found. The declared
// size is unchecked, so the body may reach past the bytes at hand and users must bound it
// themselves.
struct WavChunk {
    qsizetype at = -1;  // where the chunk's body starts
    quint32 size = 0;   // as declared
};

// The "fmt " and "data" chunks of a RIFF/WAVE text, as far as `wav` holds them.
std::pair<WavChunk, WavChunk> wavChunks(const QByteArray& wav)
{
    WavChunk fmt, data;
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {fmt, data};
    qsizetype at = 12;
    // Stops as soon as both chunks are known or less than a chunk header is left. A chunk whose
    // header is the last thing held still counts as found, with `at` equal to the size of `wav`.
    while (at + 8 <= wav.size() && (fmt.at < 0 || data.at < 0)) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (id == "fmt ")
            fmt = {at + 8, size};
        else if (id == "data")
            data = {at + 8, size};
        // Chunk bodies are padded to an even length that the size leaves out: a 5-byte body moves
        // on by 8 + 5 + 1 = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {fmt, data};
}
} // namespace

// Needs only the start of a file, as long as that holds the first 16 bytes of the format chunk;
// the data chunk may lie beyond it. True for format tag 1 (PCM) with 16 bits per sample.
bool isPlainPcmWav(const QByteArray& head)
{
    const WavChunk fmt = wavChunks(head).first;
    if (fmt.at < 0 || fmt.size < 16 || fmt.at + 16 > head.size())
        return false;
    const char* f = head.constData() + fmt.at;
    return qFromLittleEndian<quint16>(f) == 1 && qFromLittleEndian<quint16>(f + 14) == 16;
}

// Rebuilds the sound with a plain 44-byte header, its samples and `ms` of silence; other chunks
// are dropped. Returns an empty array when the input is not plain PCM, holds no whole sample block
// or would grow too large.
QByteArray pcmWavWithSilence(const QByteArray& wav, int ms)
{
    if (!isPlainPcmWav(wav))
        return {};
    const auto [fmt, data] = wavChunks(wav);
    if (data.at < 0 || data.at >= wav.size())
        return {};
    const char* f = wav.constData() + fmt.at;
    const quint32 byteRate = qFromLittleEndian<quint32>(f + 8);
    // At least 1, since the block size is a divisor below and a header may say 0.
    const quint16 blockAlign = std::max<quint16>(1, qFromLittleEndian<quint16>(f + 12));
    // A writer that streamed the file may have left the data size too large (or 0xFFFFFFFF).
    qsizetype samples = std::min<qsizetype>(data.size, wav.size() - data.at);
    // A cut-off last block is dropped, otherwise the silence would start in the middle of a sample
    // frame.
    samples -= samples % blockAlign;
    // Rounded down to whole blocks: at 176400 bytes per second and 4-byte blocks, 5 ms is 882
    // bytes, which becomes 880. The product is taken in 64 bits because it can exceed 32; a
    // negative `ms` counts as 0.
    const qsizetype silence = qsizetype(quint64(byteRate) * quint64(std::max(ms, 0)) / 1000 / blockAlign * blockAlign);
    if (samples <= 0 || samples + silence > 0x7FFFFFFF)
        return {};

    const quint32 fmtSize = 16;  // PCM needs no extension
    const quint32 dataSize = quint32(samples + silence);
    QByteArray out;
    out.reserve(12 + 8 + fmtSize + 8 + dataSize);
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    out.append("RIFF");
    // Counts everything after this field, including the pad byte: 1000 data bytes give 4 + 8 + 16
    // + 8 + 1000 = 1036, in a file of 1044.
    put32(4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1));
    out.append("WAVEfmt ");
    put32(fmtSize);
    out.append(f, fmtSize);
    out.append("data");
    put32(dataSize);
    out.append(wav.constData() + data.at, samples);
    // Zero is silence in signed 16-bit samples. The pad byte for an odd length is written here
    // too, but dataSize does not count it.
    out.append(silence + (dataSize & 1), '\0');
    return out;
}

namespace {
using namespace std::chrono_literals;
constexpr auto kOpenTimeout = 20s;
constexpr int kEffectTailMs = 500;

// Turns a player's state changes into one "settled" signal: ok, or failed.
class Settle : public QObject {
    Q_OBJECT
public:
    // `state` returns a positive number for ready, a negative one for failed and 0 for still
    // waiting. It is called again on each check, so whatever it captures must be alive then.
    explicit Settle(std::function<int()> state) : m_state(std::move(state)) {}
    int now() const { return m_state(); }
    void check()
    {
        const int s = m_state();
        if (s != 0)
            finish(s > 0);
    }
    void finish(bool ok)
    {
        // Only the first outcome is emitted; an error arriving after readiness, or the reverse,
        // changes nothing.
        if (!m_done) {
            m_done = true;
            emit settled(ok);
        }
    }
signals:
    void settled(bool ok);

private:
    std::function<int()> m_state;
    bool m_done = false;
};

QCoro::Task<bool> settled(Settle& settle)
{
    // The state is read before waiting: a source that is ready at once has already sent its
    // signal, and waiting for another would run into the timeout.
    if (const int s = settle.now(); s != 0)
        co_return s > 0;
    // A timeout gives no value, which counts as failure.
    const std::optional<bool> ok = co_await qCoro(&settle, &Settle::settled, kOpenTimeout);
    co_return ok.value_or(false);
}

// 1 when a media player has its media ready, -1 when it failed, 0 while it is still loading.
int playerState(const QMediaPlayer& player)
{
    switch (player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    // Media played to its end is still loaded and can start again, so it counts as ready.
    case QMediaPlayer::EndOfMedia:
        return 1;
    case QMediaPlayer::InvalidMedia:
        return -1;
    case QMediaPlayer::NoMedia:
        return player.error() != QMediaPlayer::NoError ? -1 : 0;
    default:
        return player.error() != QMediaPlayer::NoError ? -1 : 0;
    }
}

// Waits until the player's source is usable, has failed or kOpenTimeout has passed. The
// connections have `settle` as their context, so they end with this coroutine's frame and cannot
// reach it later.
QCoro::Task<bool> mediaReady(QMediaPlayer* player)
{
    Settle settle([player] { return playerState(*player); });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &settle, &Settle::check);
    QObject::connect(player, &QMediaPlayer::errorOccurred, &settle, [&settle] { settle.finish(false); });
    // Calls finish directly rather than check, which would query a player that is being destroyed.
    QObject::connect(player, &QObject::destroyed, &settle, [&settle] { settle.finish(false); });
    const bool ok = co_await settled(settle);
    co_return ok;
}

// Plays one sound at a time through either of two Qt players, each created on first use:
// QSoundEffect for plain PCM in low-latency mode, QMediaPlayer for the rest. The object may be
// deleted while a start is awaited, so each coroutine holds a weak reference to m_alive and checks
// it after waiting, before touching a member again.
class QtAudioPlayer final : public AudioPlayer {
public:
    ~QtAudioPlayer() override
    {
        if (m_player)
            m_player->stop();
        if (m_effect)
            m_effect->stop();
    }

    void setLowLatency(bool on) override { m_lowLatency = on; }
    // Read when a sound is started, so a change does not affect the one already playing.
    void setVolume(double volume) override { m_volume = std::clamp(volume, 0.0, 1.0); }
    bool lastStartWasLowLatency() const override { return m_lastLow; }

    QCoro::Task<void> playFile(QString path) override
    {
        stopAll();
        std::weak_ptr<int> alive = m_alive;
        if (m_lowLatency) {
            auto work = [path] {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    return QByteArray();
                // The first 4096 bytes decide, so a long file in another format is not read whole;
                // readAll then continues from there. A file that cannot be opened gives an empty
                // array as well and goes on to the media player, whose failure is reported.
                QByteArray wav = f.read(4096);
                return isPlainPcmWav(wav) ? wav + f.readAll() : QByteArray();
            };
            QByteArray wav = co_await runOffThread(std::move(work));
            if (alive.expired())
                throw PlaybackError("The player was released.");
            if (!wav.isEmpty()) {
                co_await startEffect(std::move(wav));
                co_return;
            }
        }
        co_await startPlayer(QUrl::fromLocalFile(path), nullptr);
    }

    QCoro::Task<void> playBytes(QByteArray bytes) override
    {
        stopAll();
        if (m_lowLatency && isPlainPcmWav(bytes.left(4096))) {
            co_await startEffect(std::move(bytes));
        } else {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            // The sound is read from the buffer; this URL merely accompanies it.
            const QUrl url(QStringLiteral("plumleaf-media"));
            co_await startPlayer(url, std::move(buffer));
        }
    }

private:
    void stopAll()
    {
        if (m_player)
            m_player->stop();
        if (m_effect)
            m_effect->stop();
    }

    // The low-latency player is given a copy of the sound followed by silence: Qt's sound effect
    // stops its audio stream the moment it has handed over the last sample, and the samples still
    // buffered in the stream (0.15 s and more, longer on a busy machine) go with it. A short
    // sound was lost whole. The silence is what gets cut instead.
    QCoro::Task<void> startEffect(QByteArray wav)
    {
        std::weak_ptr<int> alive = m_alive;
        // Shared between the worker and this coroutine, so the file outlasts the player if that is
        // deleted during the write. The last owner's release removes it from disk.
        auto file = std::make_shared<QTemporaryFile>();
        auto work = [file, wav = std::move(wav)] {
            const QByteArray padded = pcmWavWithSilence(wav, kEffectTailMs);
            // The flush matters because the effect opens the file by name and would miss bytes
            // still in this object's buffer.
            return !padded.isEmpty() && file->open() && file->write(padded) == padded.size() && file->flush();
        };
        const bool written = co_await runOffThread(std::move(work));
        if (alive.expired())
            throw PlaybackError("The player was released.");
        if (!written)
            throw PlaybackError("The sound could not be prepared.");
        const QUrl url = QUrl::fromLocalFile(file->fileName());
        if (!m_effect)
            m_effect = std::make_unique<QSoundEffect>();
        QSoundEffect* effect = m_effect.get();
        effect->setVolume(float(m_volume));
        effect->setSource(url);
        Settle settle([effect] {
            switch (effect->status()) {
            case QSoundEffect::Ready: return 1;
            case QSoundEffect::Error: return -1;
            default: return 0;
            }
        });
        QObject::connect(effect, &QSoundEffect::statusChanged, &settle, &Settle::check);
        QObject::connect(effect, &QObject::destroyed, &settle, [&settle] { settle.finish(false); });
        const bool ok = co_await settled(settle);
        if (alive.expired())
            throw PlaybackError("The player was released.");
        if (!ok)
            throw PlaybackError("The sound could not be opened.");
        // Set only once the sound is open, so a failed start leaves the report of the last
        // successful one.
        m_lastLow = true;
        m_tempWav = std::move(file);  // the earlier copy goes once the effect has let go of it
        effect->play();
    }

    QCoro::Task<void> startPlayer(QUrl url, std::unique_ptr<QBuffer> buffer)
    {
        std::weak_ptr<int> alive = m_alive;
        if (!m_player) {
            m_player = std::make_unique<QMediaPlayer>();
            m_output = std::make_unique<QAudioOutput>();
            m_player->setAudioOutput(m_output.get());
        }
        QMediaPlayer* player = m_player.get();
        m_output->setVolume(float(m_volume));
        if (buffer) {
            player->setSourceDevice(buffer.get(), url);
            m_buffer = std::move(buffer);  // the previous buffer goes only after the player let go of it
        } else {
            // As in the other branch, the player gets its new source before the old buffer is
            // freed, since it may still be reading from it.
            player->setSource(url);
            m_buffer.reset();
        }
        const bool ok = co_await mediaReady(player);
        if (alive.expired())
            throw PlaybackError("The player was released.");
        if (!ok)
            throw PlaybackError("The sound could not be opened.");
        m_lastLow = false;
        player->setPosition(0);
        player->play();
    }

    bool m_lowLatency = false;
    bool m_lastLow = false;
    double m_volume = 1.0;
    // The number is never read; only the lifetime of the object counts.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<QSoundEffect> m_effect;
    std::shared_ptr<QTemporaryFile> m_tempWav;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QBuffer> m_buffer;
};

// Paints the frames of a video sink. A plain widget, not a native video window: it scrolls and
// clips inside the media panel like any other row.
class FrameView : public QWidget {
public:
    FrameView()
    {
        // Promises Qt that each paint covers the whole widget, which the black fill in paintEvent
        // does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame.toImage();
            // Counts frames that arrived, not paints: several update() calls may be merged into
            // one paint.
            ++frames;
            update();
        });
    }
    QVideoSink sink;
    int frames = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_frame.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the frame inside the widget and centres it: 1920x1080 in 800x600 becomes 800x450
        // with 75 pixels of black above and below.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

// Joins a media player to a FrameView made here. The view is held by QPointer because a parent
// widget may delete it first; after that view() is null, the size empty and the frame count 0.
// Call prepare() before play(), since it sets the source.
class QtVideoPlayer final : public VideoPlayer {
public:
    explicit QtVideoPlayer(QString path) : m_path(std::move(path))
    {
        m_view = new FrameView;
        m_player.setAudioOutput(&m_output);
        m_player.setVideoSink(&m_view->sink);
        // Queued: the sink holds its lock while it emits, and listeners ask it for the size.
        connect(&m_view->sink, &QVideoSink::videoSizeChanged, this, &VideoPlayer::videoSizeChanged, Qt::QueuedConnection);
    }
    ~QtVideoPlayer() override
    {
        m_player.stop();
        // The sink is a member of the view, so the player lets go of it before the view is
        // deleted.
        m_player.setVideoSink(nullptr);
        delete m_view.data();
    }

    QCoro::Task<void> prepare() override
    {
        // Turns null when this object is deleted during the wait, so no member is touched
        // afterwards.
        QPointer<QtVideoPlayer> self(this);
        m_player.setSource(QUrl::fromLocalFile(m_path));
        const bool ok = co_await mediaReady(&m_player);
        if (!self)
            throw PlaybackError("The player was released.");
        if (!ok)
            throw PlaybackError("The video could not be opened.");
    }
    void setVolume(double volume) override { m_output.setVolume(float(std::clamp(volume, 0.0, 1.0))); }
    void play() override
    {
        if (m_player.error() != QMediaPlayer::NoError)
            throw PlaybackError("The video could not be started.");
        m_player.play();
    }
    QCoro::Task<void> release() override
    {
        // Runs as soon as release() is called, since a QCoro task starts without being awaited.
        // The source stays set.
        m_player.stop();
        co_return;
    }
    QWidget* view() override { return m_view.data(); }
    QSize videoSize() const override { return m_view ? m_view->sink.videoSize() : QSize(); }
    int framesShown() const override { return m_view ? m_view->frames : 0; }

private:
    QString m_path;
    QAudioOutput m_output;  // outlives the player that plays into it
    QMediaPlayer m_player;
    QPointer<FrameView> m_view;
};

class QtPlayerFactory final : public PlayerFactory {
public:
    std::unique_ptr<AudioPlayer> makeAudio() override { return std::make_unique<QtAudioPlayer>(); }
    std::unique_ptr<VideoPlayer> makeVideo(const QString& filePath) override
    {
        return std::make_unique<QtVideoPlayer>(filePath);
    }
};

// A function-local static, so the default factory exists at the first call, even one made during
// static initialisation.
std::unique_ptr<PlayerFactory>& factorySlot()
{
    static std::unique_ptr<PlayerFactory> slot = std::make_unique<QtPlayerFactory>();
    return slot;
}
} // namespace

PlayerFactory& PlayerFactory::current()
{
    return *factorySlot();
}

void PlayerFactory::install(std::unique_ptr<PlayerFactory> factory)
{
    // Null brings back the Qt factory. The previous factory is destroyed here, so a reference
    // obtained from current() must not be kept across this call.
    factorySlot() = factory ? std::move(factory) : std::make_unique<QtPlayerFactory>();
}
} // namespace plumleaf

#include "media_players.moc"
