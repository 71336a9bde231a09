#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>
#include <stdexcept>

class QWidget;

namespace plumleaf {
// A player could not open or start its media.
class PlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sound player of one media block: a low-latency mode for short PCM sounds and the regular
// media-player mode. Used again for every press.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual void setLowLatency(bool on) = 0;
    virtual void setVolume(double volume) = 0;  // 0 to 1, linear
    // Start playing from the beginning; complete once playback has started. Throw PlaybackError
    // when the media cannot be opened or played.
    virtual QCoro::Task<void> playBytes(QByteArray bytes) = 0;
    virtual QCoro::Task<void> playFile(QString path) = 0;
    // True when the last start went through the low-latency player (formats it cannot decode
    // fall back to the regular player even in low-latency mode).
    virtual bool lastStartWasLowLatency() const = 0;
};

// A video player made for one local file. Its view shows the picture while it plays.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    ~VideoPlayer() override = default;
    // Opens the file; throws PlaybackError when it cannot be played.
    virtual QCoro::Task<void> prepare() = 0;
    virtual void setVolume(double volume) = 0;
    virtual void play() = 0;
    // Stops playback; the owner deletes the player afterwards.
    virtual QCoro::Task<void> release() = 0;
    // The widget that shows the picture (owned by the player); may be null for players without one.
    virtual QWidget* view() = 0;
    // The picture's size once known; empty before.
    virtual QSize videoSize() const = 0;
    // Frames that have reached the view so far.
    virtual int framesShown() const = 0;
signals:
    void videoSizeChanged();
};

// Makes the players. The app uses the Qt Multimedia one; tests may install their own.
class PlayerFactory {
public:
    virtual ~PlayerFactory() = default;
    virtual std::unique_ptr<AudioPlayer> makeAudio() = 0;
    virtual std::unique_ptr<VideoPlayer> makeVideo(const QString& filePath) = 0;

    static PlayerFactory& current();
    // Replaces the current factory; nullptr restores the Qt Multimedia one.
    static void install(std::unique_ptr<PlayerFactory> factory);
};

// True for a RIFF/WAVE file holding 16-bit integer PCM, the one form the low-latency player decodes.
bool isPlainPcmWav(const QByteArray& head);

// The sound of a plain PCM WAV (see isPlainPcmWav) followed by `ms` milliseconds of silence, as a
// WAV of just its format and data chunks; empty when `wav` is not a plain PCM WAV with samples.
QByteArray pcmWavWithSilence(const QByteArray& wav, int ms);
} // namespace plumleaf
