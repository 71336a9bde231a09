// The Qt Multimedia players behind the media block.
#include "platform/media_players.h"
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
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <chrono>
#include <functional>

// Work for other threads is started before it is awaited: g++ 12 destroys the temporaries of
// a co_await expression (such as a capturing lambda) twice.
namespace plumleaf {

bool isPlainPcmWav(const QByteArray& head)
{
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + at + 4);
        if (id == "fmt ") {
            if (size < 16 || at + 8 + 16 > head.size())
                return false;
            const char* fmt = head.constData() + at + 8;
            const quint16 format = qFromLittleEndian<quint16>(fmt);
            const quint16 bits = qFromLittleEndian<quint16>(fmt + 14);
            return format == 1 && bits == 16;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

namespace {
using namespace std::chrono_literals;
constexpr auto kOpenTimeout = 20s;

// Turns a player's state changes into one "settled" signal: ok, or failed.
class Settle : public QObject {
    Q_OBJECT
public:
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
    if (const int s = settle.now(); s != 0)
        co_return s > 0;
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

QCoro::Task<bool> mediaReady(QMediaPlayer* player)
{
    Settle settle([player] { return playerState(*player); });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &settle, &Settle::check);
    QObject::connect(player, &QMediaPlayer::errorOccurred, &settle, [&settle] { settle.finish(false); });
    QObject::connect(player, &QObject::destroyed, &settle, [&settle] { settle.finish(false); });
    const bool ok = co_await settled(settle);
    co_return ok;
}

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
    void setVolume(double volume) override { m_volume = std::clamp(volume, 0.0, 1.0); }
    bool lastStartWasLowLatency() const override { return m_lastLow; }

    QCoro::Task<void> playFile(QString path) override
    {
        stopAll();
        std::weak_ptr<int> alive = m_alive;
        bool wav = false;
        if (m_lowLatency) {
            auto work10 = QtConcurrent::run([path] {
                QFile f(path);
                return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
            });
            const QByteArray head = co_await work10;
            if (alive.expired())
                throw PlaybackError("The player was released.");
            wav = isPlainPcmWav(head);
        }
        if (wav)
            co_await startEffect(QUrl::fromLocalFile(path));
        else
            co_await startPlayer(QUrl::fromLocalFile(path), nullptr);
    }

    QCoro::Task<void> playBytes(QByteArray bytes) override
    {
        stopAll();
        std::weak_ptr<int> alive = m_alive;
        if (m_lowLatency && isPlainPcmWav(bytes.left(4096))) {
            // The low-latency player only reads files.
            auto file = std::make_shared<QTemporaryFile>();
            auto work11 = QtConcurrent::run([file, bytes] {
                return file->open() && file->write(bytes) == bytes.size() && file->flush();
            });
            const bool written = co_await work11;
            if (alive.expired())
                throw PlaybackError("The player was released.");
            if (!written)
                throw PlaybackError("The sound could not be prepared.");
            const QUrl url = QUrl::fromLocalFile(file->fileName());
            m_tempWav = std::move(file);
            co_await startEffect(url);
        } else {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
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

    QCoro::Task<void> startEffect(QUrl url)
    {
        std::weak_ptr<int> alive = m_alive;
        if (!m_effect)
            m_effect = std::make_unique<QSoundEffect>();
        QSoundEffect* effect = m_effect.get();
        effect->setVolume(float(m_volume));
        if (effect->source() != url)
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
        m_lastLow = true;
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
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame.toImage();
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
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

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
        m_player.setVideoSink(nullptr);
        delete m_view.data();
    }

    QCoro::Task<void> prepare() override
    {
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
    factorySlot() = factory ? std::move(factory) : std::make_unique<QtPlayerFactory>();
}
} // namespace plumleaf

#include "media_players.moc"
