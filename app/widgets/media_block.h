#pragma once
#include "models/media_item.h"
#include "platform/media_players.h"
#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace plumleaf {
class PictureView;
class PlumButton;

// One media attachment of a page: the picture of an image or GIF, or a play button for sound and
// video; a playing video is shown below its button. When deletable, a name row with
// "Delete Media" comes first. The block owns its players and stops them when it goes.
class MediaBlock : public QWidget {
    Q_OBJECT
public:
    MediaBlock(MediaItem item, bool deletable, std::function<void()> onDelete, QWidget* parent = nullptr);
    ~MediaBlock() override;

    QCoro::Task<void> _playAudio();
    QCoro::Task<void> _playVideo();
    void _tell(const QString& message);

    const MediaItem& item() const { return m_item; }
    bool busy() const { return m_busy; }
    PlumButton* playButton() const { return m_play; }      // null for pictures
    PlumButton* deleteButton() const { return m_delete; }  // null unless deletable
    PictureView* picture() const { return m_picture; }     // null for sound and video
    AudioPlayer* audioPlayer() const { return m_audio.get(); }
    VideoPlayer* videoPlayer() const { return m_video.get(); }

private:
    void redrawButton();
    void showVideo();
    void pressed();

    MediaItem m_item;
    QVBoxLayout* m_column;
    PlumButton* m_delete = nullptr;
    PlumButton* m_play = nullptr;
    PictureView* m_picture = nullptr;
    QWidget* m_videoArea = nullptr;
    bool m_busy = false;
    std::unique_ptr<AudioPlayer> m_audio;
    std::unique_ptr<VideoPlayer> m_video;
};
} // namespace plumleaf
