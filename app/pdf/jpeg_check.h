#pragma once
#include <QByteArray>

namespace plumleaf::pdf {

struct JpegCheck {
    bool clean = false;    // the whole entropy-coded data decodes without a warning or error
    bool someData = false; // at least part of the picture decodes (rows, or a whole first scan)
};

// Decodes the JPEG at 1/8 scale (every coefficient is still read) to learn whether a reader can
// take the bytes as they are. Thread-safe.
JpegCheck checkJpeg(const QByteArray& bytes);
} // namespace plumleaf::pdf
