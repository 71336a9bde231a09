#pragma once
// Reading a picture file named by the library (outside input) without trusting what lies there:
// only regular files, only up to a size far above any real picture, and never a decode of more
// pixels than any camera makes.
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QSize>
#include <QString>

class QImageReader;

namespace plumleaf {

inline constexpr qint64 kMaxPictureFileBytes = qint64(512) << 20;
using pdf::kMaxPicturePixels;

struct PictureFile {
    enum class Status {
        Read,        // `bytes` holds the whole file
        Missing,     // nothing there
        NotAFile,    // a folder, device, pipe or socket: never read
        TooLarge,    // more bytes than any picture has
        Unreadable,  // a regular file that could not be read
    };
    Status status = Status::Missing;
    QByteArray bytes;
    QString error;  // Unreadable: why
};

// Blocking: call it off the UI thread.
PictureFile readPictureFile(const QString& path);

// True when the picture's header claims more pixels than kMaxPicturePixels (checked before any
// decoding; a header that cannot be read claims nothing).
bool claimsTooManyPixels(QSize size);
bool claimsTooManyPixels(QImageReader& reader);
} // namespace plumleaf
