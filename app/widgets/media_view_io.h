#pragma once
#include "platform/media_players.h"
#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>
#include <memory>

class QLabel;
class QMovie;
class QBuffer;

namespace plumleaf {
// A picture that fills its width with its proportions kept: stills turned by their EXIF
// orientation, animated pictures playing their frames. Until (or unless) a picture has been
// decoded it shows "This picture could not be found.", or "This picture is too large to show."
// for a file or header beyond any real picture's size (which is never decoded).
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;

    // Decode and show; a file or bytes that cannot be decoded leave the message in place.
    QCoro::Task<void> loadFile(QString path);
    QCoro::Task<void> loadBytes(QByteArray bytes);

    bool hasPicture() const;
    bool isAnimated() const;
    QSize pictureSize() const;
    int currentFrame() const;  // of an animated picture; -1 otherwise
    QString message() const;   // the text shown instead of a picture; empty while a picture shows

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void present(QImage still, std::unique_ptr<QMovie> movie, std::unique_ptr<QBuffer> buffer);

    QLabel* m_message;
    QImage m_still;
    QPixmap m_scaled;  // m_still at the current size
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QMovie> m_movie;
};

// The picture behind a media reference: a file reference is checked at once, a "prefs:"
// reference is read and shown when its bytes arrive.
PictureView* localPicture(const QString& reference, QWidget* parent = nullptr);

// A video player for a media reference, or none when it gives no file and no bytes. Stored bytes
// are written to "plumleaf_{id}" in the temporary folder first. Throws when reading fails.
QCoro::Task<std::unique_ptr<VideoPlayer>> openVideo(QString reference);
} // namespace plumleaf
