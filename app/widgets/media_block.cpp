/*
 * Shows one media item in a column: a picture straight away, or a play button for audio and video,
 * with an optional name and delete button above. A press starts a coroutine that opens the media,
 * readies a player and hands it to the block, which owns one audio and one video player at most.
 * The block may be deleted while a coroutine is suspended, so each holds a QPointer to it and
 * checks that before using members again. A playing video's view sits in a VideoArea, which
 * derives its height from its width.
 */
#include "widgets/media_block.h"
#include "models/media_ref.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/settings_service.h"
#include "theme/plum_theme.h"
#include "widgets/media_view_io.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace plumleaf {
namespace {
// Holds a playing video's view at the block's width, with the video's proportions.
class VideoArea : public QWidget {
public:
    explicit VideoArea(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setPlayer(VideoPlayer* player)
    {
        m_player = player;
        if (QWidget* view = player ? player->view() : nullptr) {
            // Reparenting hides a widget, so the view has to be shown again afterwards.
            view->setParent(this);
            view->setGeometry(rect());
            view->show();
            connect(player, &VideoPlayer::videoSizeChanged, this, [this] { refit(); });
        }
        refit();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Until the player knows its size the area assumes 16:9, so a width of 400 gives 225; a
        // 640 by 480 video then makes it 300. The empty check also keeps a zero width out of the
        // division, and the 64-bit product cannot overflow.
        const QSize video = m_player ? m_player->videoSize() : QSize();
        if (video.isEmpty())
            return width * 9 / 16;
        return int(qint64(width) * video.height() / video.width());
    }
    QSize sizeHint() const override
    {
        const int w = width() > 0 ? width() : 320;
        return {w, heightForWidth(w)};
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        refit();
        if (m_player && m_player->view())
            m_player->view()->setGeometry(0, 0, width(), heightForWidth(width()));
    }

private:
    void refit()
    {
        // The height follows the width; a fixed height is what the panel's column honours.
        const int w = width() > 0 ? width() : (parentWidget() ? parentWidget()->width() : 0);
        const int wanted = heightForWidth(w);
        // Setting the height triggers resizeEvent, which calls refit again; this test ends that
        // loop. The minimum is compared too, because the height may already match without being
        // fixed.
        if (height() != wanted || minimumHeight() != wanted)
            setFixedHeight(wanted);
        if (m_player && m_player->view())
            m_player->view()->setGeometry(0, 0, w, wanted);
    }
    QPointer<VideoPlayer> m_player;
};
} // namespace

MediaBlock::MediaBlock(MediaItem item, bool deletable, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 12, 0, 0);
    m_column->setSpacing(0);

    if (deletable) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* name = new QLabel(m_item.name, this);
        name->setFont(plumBody(14));
        name->setWordWrap(true);
        name->setTextFormat(Qt::PlainText);
        row->addWidget(name, 1);
        m_delete = new PlumButton(QStringLiteral("Delete Media"), std::move(onDelete), false, 12, 4, this);
        m_delete->setAccessibleDescription(m_item.name);  // which media, for a screen reader
        row->addWidget(m_delete, 0, Qt::AlignVCenter);
        m_column->addLayout(row);
        m_column->addSpacing(6);
    }

    // Pictures need no player, so the block ends here and m_play stays unset, which redrawButton
    // allows for. Kinds other than image, gif and audio are treated as video.
    if (m_item.kind == u"image" || m_item.kind == u"gif") {
        m_picture = localPicture(m_item.path, this);
        m_column->addWidget(m_picture);
        return;
    }
    m_play = new PlumButton(QString(), [this] { pressed(); }, false, 15, 8, this);
    m_play->setAccessibleDescription(m_item.name);
    m_column->addWidget(m_play, 0, Qt::AlignLeft);
    redrawButton();
    m_videoArea = new VideoArea(this);
    m_videoArea->hide();
    m_column->addSpacing(6);
    m_column->addWidget(m_videoArea);
}

// Both players are destroyed here, before the QWidget base deletes the child widgets, the video
// area among them.
MediaBlock::~MediaBlock()
{
    // Players stop when they go; the video's view goes with its player.
    m_video.reset();
    m_audio.reset();
}

void MediaBlock::redrawButton()
{
    if (!m_play)
        return;
    if (m_busy)
        m_play->setLabel(QStringLiteral("Opening..."));
    else
        m_play->setLabel(m_item.kind == u"audio" ? QStringLiteral("Play Audio") : QStringLiteral("Play Video"));
}

void MediaBlock::pressed()
{
    if (m_item.kind == u"audio") {
        _playAudio();
        return;
    }
    // A failure while opening ends the press without a message.
    [](QPointer<MediaBlock> self) -> QCoro::Task<void> {
        // The block is passed as a parameter because parameters are copied into the coroutine's
        // frame; a capture would vanish with the temporary lambda.
        try {
            co_await self->_playVideo();
        } catch (...) {
        }
    }(this);
}

void MediaBlock::_tell(const QString& message)
{
    showPlumMessage(this, message);
}

QCoro::Task<void> MediaBlock::_playAudio()
{
    QPointer<MediaBlock> self(this);
    m_busy = true;
    redrawButton();
    bool failed = false;
    try {
        if (!m_audio)
            m_audio = PlayerFactory::current().makeAudio();
        // Settings are read at each press, so a changed volume or quality applies the next time
        // even though the player is reused.
        const PlumSettings& settings = PlumSettings::instance();
        m_audio->setLowLatency(settings.audioQuality == u"standard");
        m_audio->setVolume(settings.volume);
        if (MediaRef::parse(m_item.path).isStored()) {
            const std::optional<QByteArray> bytes = co_await local_files_io::readMediaBytes(m_item.path);
            if (!self)
                co_return;
            if (!bytes)
                _tell(QStringLiteral("This audio could not be found."));
            else
                co_await m_audio->playBytes(*bytes);
        } else {
            // No existence check first: a missing file is a failure to play.
            co_await m_audio->playFile(MediaService::_resolveFile(m_item.path).value_or(m_item.path));
        }
    } catch (...) {
        // Only a flag is set here, because the block may be gone; its members are used after the
        // check below.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        _tell(QStringLiteral("This audio could not be played."));
    m_busy = false;
    redrawButton();
}

QCoro::Task<void> MediaBlock::_playVideo()
{
    QPointer<MediaBlock> self(this);
    // The new player belongs to the coroutine until it is ready, so it is cleaned up if the block
    // goes. An exception from opening passes to pressed(), which swallows it.
    std::unique_ptr<VideoPlayer> next = co_await openVideo(m_item.path);
    if (!self)
        co_return;
    // Nothing has been replaced yet, so a missing file leaves an earlier video as it was.
    if (!next) {
        _tell(QStringLiteral("This video could not be found."));
        co_return;
    }
    bool failed = false;
    try {
        if (m_video) {
            // The earlier player goes before the next one is prepared.
            std::unique_ptr<VideoPlayer> old = std::move(m_video);
            // The area lets go of the old player before it is released, so no resize reaches its
            // view.
            static_cast<VideoArea*>(m_videoArea)->setPlayer(nullptr);
            m_videoArea->hide();
            co_await old->release();
            old.reset();
            if (!self)
                co_return;
        }
        co_await next->prepare();
        if (!self)
            co_return;
        next->setVolume(PlumSettings::instance().volume);
        next->play();
        // The move empties next, which tells the failure branch that there is nothing left to
        // release.
        m_video = std::move(next);
        showVideo();
    } catch (...) {
        // A handler cannot contain co_await, so the release waits until after it. That release
        // happens even if the block is gone; only the message needs the block.
        failed = true;
    }
    if (failed) {
        if (next)
            co_await next->release();
        next.reset();
        if (self)
            _tell(QStringLiteral("This video could not be played."));
    }
}

void MediaBlock::showVideo()
{
    auto* area = static_cast<VideoArea*>(m_videoArea);
    // The player is set first so the area has its height before it appears. A player without a
    // view leaves it hidden.
    area->setPlayer(m_video.get());
    area->setVisible(m_video && m_video->view());
    updateGeometry();
}
} // namespace plumleaf
