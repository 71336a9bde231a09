/*
 * Decodes pictures off the calling thread and paints them in a widget, and turns media references
 * into such widgets or into video players. loadFile() and loadBytes() pass decode() to
 * runOffThread(), get a Decoded back and, if the widget still lives and a first frame exists, hand
 * it to present(), which swaps the shown picture. An animation's QMovie reads from a QBuffer the
 * widget owns beside it, so the two are kept and replaced together. localPicture() and openVideo()
 * both split on isStored(): stored bytes are read first, other references are resolved to a file
 * path.
 */
#include "widgets/media_view_io.h"
#include "services/off_thread.h"
#include "models/media_ref.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/picture_file.h"
#include "theme/plum_theme.h"
#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>

// Work for other threads is started before it is awaited: g++ 12 destroys the temporaries of
// a co_await expression (such as a capturing lambda) twice.
namespace plumleaf {
namespace {
const char* const kNotFound = "This picture could not be found.";
constexpr int kLongestSide = 2400;  // larger stills are scaled down once, on decoding

const char* const kTooLarge = "This picture is too large to show.";

// What the worker hands back. A null `first` means there is nothing to show, whatever the flags
// say.
struct Decoded {
    QImage first;  // the still, or the first frame of an animation
    bool animated = false;
    bool tooLarge = false;  // more bytes or pixels than any real picture: not decoded
    QByteArray bytes;       // a file's bytes, for an animation to play from
};

Decoded decode(QIODevice* device)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    Decoded d;
    // Asked before read(), so an oversized picture is turned down before its pixels are allocated.
    if (claimsTooManyPixels(reader)) {
        d.tooLarge = true;
        return d;
    }
    // A format that supports animation may hold a single frame; such a picture is treated as a
    // still.
    d.animated = reader.supportsAnimation() && reader.imageCount() > 1;
    d.first = reader.read();
    // A 4800x3000 still becomes 2400x1500. An animation's first frame keeps its size, as the later
    // frames come unscaled from the movie.
    if (!d.animated && !d.first.isNull() && std::max(d.first.width(), d.first.height()) > kLongestSide)
        d.first = d.first.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return d;
}
} // namespace

// The label starts with the not-found text, so a load that fails can simply return.
PictureView::PictureView(QWidget* parent) : QWidget(parent), m_message(new QLabel(QString::fromLatin1(kNotFound), this))
{
    m_message->setWordWrap(true);
    m_message->setFont(plumBody(14));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here because the unique_ptr members need the complete QMovie and QBuffer types, which
// the header only declares.
PictureView::~PictureView() = default;

QCoro::Task<void> PictureView::loadFile(QString path)
{
    // The widget may be deleted while the work runs. After the co_await, members may be touched
    // only once `self` has been checked.
    QPointer<PictureView> self(this);
    auto work = [path] {
        // A library names any path: only a regular file of a sane size is read.
        PictureFile file = readPictureFile(path);
        Decoded d;
        d.tooLarge = file.status == PictureFile::Status::TooLarge;
        if (file.status != PictureFile::Status::Read)
            return d;
        QBuffer buffer(&file.bytes);
        buffer.open(QIODevice::ReadOnly);
        d = decode(&buffer);
        // Moved only after decode() is done, because `buffer` reads straight from file.bytes.
        if (d.animated)
            d.bytes = std::move(file.bytes);
        return d;
    };
    Decoded d = co_await runOffThread(std::move(work));
    if (!self)
        co_return;
    if (d.tooLarge)
        m_message->setText(QString::fromLatin1(kTooLarge));
    if (d.first.isNull())
        co_return;
    std::unique_ptr<QMovie> movie;
    std::unique_ptr<QBuffer> buffer;
    if (d.animated) {
        // QMovie doesn't own its device and reads frames from it as it plays, so the buffer lives
        // on the heap and goes to present() along with the movie.
        buffer = std::make_unique<QBuffer>();
        buffer->setData(d.bytes);
        buffer->open(QIODevice::ReadOnly);
        movie = std::make_unique<QMovie>(buffer.get());
    }
    present(std::move(d.first), std::move(movie), std::move(buffer));
}

QCoro::Task<void> PictureView::loadBytes(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return;
    QPointer<PictureView> self(this);
    auto work = [bytes] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return decode(&buffer);
    };
    Decoded d = co_await runOffThread(std::move(work));
    if (!self)
        co_return;
    if (d.tooLarge)
        m_message->setText(QString::fromLatin1(kTooLarge));
    if (d.first.isNull())
        co_return;
    std::unique_ptr<QMovie> movie;
    std::unique_ptr<QBuffer> buffer;
    if (d.animated) {
        buffer = std::make_unique<QBuffer>();
        // Uses the coroutine's own `bytes`; d.bytes is filled only by loadFile().
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        movie = std::make_unique<QMovie>(buffer.get());
    }
    present(std::move(d.first), std::move(movie), std::move(buffer));
}

void PictureView::present(QImage still, std::unique_ptr<QMovie> movie, std::unique_ptr<QBuffer> buffer)
{
    // The old movie goes first, since it still reads from the buffer replaced on the next line.
    m_movie.reset();
    m_buffer = std::move(buffer);
    m_still = std::move(still);
    // paintEvent() compares sizes only, so without this a new picture at an unchanged size would
    // be painted from the old pixmap.
    m_scaled = {};
    m_movie = std::move(movie);
    if (m_movie) {
        m_movie->setCacheMode(QMovie::CacheNone);
        connect(m_movie.get(), &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
        m_movie->start();
    }
    m_message->hide();
    // heightForWidth() now answers for the picture instead of the label, so the layout has to ask
    // again.
    updateGeometry();
    update();
    emit pictureShown();
}

bool PictureView::hasPicture() const { return !m_still.isNull(); }
bool PictureView::isAnimated() const { return m_movie != nullptr; }
QSize PictureView::pictureSize() const { return m_still.size(); }
int PictureView::currentFrame() const { return m_movie ? m_movie->currentFrameNumber() : -1; }
QString PictureView::message() const { return hasPicture() ? QString() : m_message->text(); }

bool PictureView::hasHeightForWidth() const { return true; }

int PictureView::heightForWidth(int width) const
{
    if (!hasPicture())
        return m_message->heightForWidth(width);
    // A 2400x1500 picture in a width of 300 gives 300 * 1500 / 2400 = 187, rounded down. The
    // product is taken in 64 bits so it can't overflow, and a very flat picture still gets one
    // pixel.
    return std::max(1, int(qint64(width) * m_still.height() / std::max(1, m_still.width())));
}

QSize PictureView::sizeHint() const
{
    const int w = width() > 0 ? width() : 240;
    return {w, heightForWidth(w)};
}

QSize PictureView::minimumSizeHint() const
{
    return {0, hasPicture() ? 0 : m_message->minimumSizeHint().height()};
}

void PictureView::resizeEvent(QResizeEvent*)
{
    m_message->setGeometry(0, 0, width(), m_message->heightForWidth(width()));
    // Layouts that ignore height-for-width still get the right height.
    const int wanted = heightForWidth(width());
    // `wanted` depends on the width alone, so a resize caused by the new minimum height finds it
    // already set and the process settles.
    if (minimumHeight() != wanted)
        setMinimumHeight(wanted);
}

void PictureView::paintEvent(QPaintEvent*)
{
    if (!hasPicture())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target(0, 0, width(), heightForWidth(width()));
    if (m_movie) {
        painter.drawImage(target, m_movie->currentImage());
        return;
    }
    // The cache is kept in device pixels: a 300x187 target at ratio 2 needs a 600x374 pixmap,
    // which its own ratio then draws at 300x187. It is rebuilt only when that size changes or
    // present() has cleared it.
    const QSize device = target.size() * devicePixelRatioF();
    if (m_scaled.size() != device) {
        m_scaled = QPixmap::fromImage(m_still.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
    }
    painter.drawPixmap(target.topLeft(), m_scaled);
}

PictureView* localPicture(const QString& reference, QWidget* parent)
{
    auto* view = new PictureView(parent);
    if (MediaRef::parse(reference).isStored()) {
        QPointer<PictureView> guard(view);
        // The lambda takes parameters rather than captures: parameters are copied into the
        // coroutine's frame, while captures would go with the temporary lambda at the end of this
        // statement, before the read finishes.
        [](QPointer<PictureView> guard, QString reference) -> QCoro::Task<void> {
            try {
                const std::optional<QByteArray> bytes = co_await local_files_io::readMediaBytes(reference);
                if (guard && bytes)
                    co_await guard->loadBytes(*bytes);
            } catch (...) {
                // A broken stored value leaves the not-found text.
            }
        }(guard, reference);
        return view;
    }
    // The task isn't awaited. A QCoro task starts at once and runs on when its handle is dropped,
    // so the view is returned with its message and changes later.
    if (const std::optional<QString> file = MediaService::_resolveFile(reference))
        view->loadFile(*file);
    return view;
}

QCoro::Task<std::unique_ptr<VideoPlayer>> openVideo(QString reference)
{
    const MediaRef ref = MediaRef::parse(reference);
    if (ref.isStored()) {
        std::optional<QByteArray> bytes = co_await local_files_io::readMediaBytes(reference);
        if (!bytes)
            co_return std::unique_ptr<VideoPlayer>();
        // The id comes from the library file: keep it one plain file name.
        const QString name = QStringLiteral("plumleaf_") + MediaService::_safeName(ref.storedId());
        const QString path = QDir(QDir::tempPath()).filePath(name);
        // makeVideo() takes a path, so stored bytes must become a file first. The bytes are moved
        // into the closure to spare a copy.
        auto work = [path, bytes = std::move(*bytes)] {
            QSaveFile file(path);  // commit() flushes to disk and replaces an older file
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                throw FileError(("Writing " + path + " failed: " + file.errorString()).toStdString());
        };
        co_await runOffThread(std::move(work));
        co_return PlayerFactory::current().makeVideo(path);
    }
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (!file)
        co_return std::unique_ptr<VideoPlayer>();
    co_return PlayerFactory::current().makeVideo(*file);
}
} // namespace plumleaf
