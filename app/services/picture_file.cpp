#include "services/picture_file.h"
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plumleaf {
namespace {

// The file's bytes, at most one past the cap (so a file that grew past it since its size was
// looked at is still told apart). The first read asks for the size seen plus one: asking for the
// cap would allocate (and map) half a gigabyte for every picture.
QByteArray readAtMostCapPlusOne(QFile& file, qint64 seenSize)
{
    QByteArray bytes = file.read(std::clamp<qint64>(seenSize, 0, kMaxPictureFileBytes) + 1);
    if (bytes.size() > seenSize && bytes.size() <= kMaxPictureFileBytes && file.error() == QFileDevice::NoError)
        bytes += file.read(kMaxPictureFileBytes + 1 - bytes.size());
    return bytes;
}
} // namespace

PictureFile readPictureFile(const QString& path)
{
    PictureFile out;
    if (path.isEmpty())
        return out;
#ifdef Q_OS_UNIX
    // Opened without blocking (a FIFO would wait for a writer forever), then checked on the open
    // descriptor, so what is read is what was checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return out;
        if (QFileInfo(path).isFile()) {
            out.status = PictureFile::Status::Unreadable;
            out.error = QString::fromLocal8Bit(std::strerror(error));
        } else {
            out.status = QFileInfo::exists(path) ? PictureFile::Status::NotAFile : PictureFile::Status::Missing;
        }
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = PictureFile::Status::NotAFile;
        return out;
    }
    if (st.st_size > kMaxPictureFileBytes) {
        ::close(fd);
        out.status = PictureFile::Status::TooLarge;
        return out;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        out.status = PictureFile::Status::Unreadable;
        out.error = file.errorString();
        return out;
    }
    out.bytes = readAtMostCapPlusOne(file, st.st_size);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return out;
    if (!info.isFile()) {
        out.status = PictureFile::Status::NotAFile;
        return out;
    }
    if (info.size() > kMaxPictureFileBytes) {
        out.status = PictureFile::Status::TooLarge;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.status = PictureFile::Status::Unreadable;
        out.error = file.errorString();
        return out;
    }
    out.bytes = readAtMostCapPlusOne(file, info.size());
#endif
    if (file.error() != QFileDevice::NoError) {
        out.status = PictureFile::Status::Unreadable;
        out.error = file.errorString();
        out.bytes.clear();
    } else if (out.bytes.size() > kMaxPictureFileBytes) {
        out.status = PictureFile::Status::TooLarge;
        out.bytes.clear();
    } else {
        out.status = PictureFile::Status::Read;
    }
    return out;
}

bool claimsTooManyPixels(QSize size)
{
    return size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels;
}

bool claimsTooManyPixels(QImageReader& reader)
{
    return claimsTooManyPixels(reader.size());
}
} // namespace plumleaf
