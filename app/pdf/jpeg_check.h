#pragma once
#include <QByteArray>

namespace plumleaf::pdf {

struct JpegCheck {
    bool clean = false;    // every segment and scan is whole and the stream ends where it should
    bool someData = false; // at least one scan carries coded data
};

// Walks the JPEG's markers and the coded data of every scan (without decoding it) to learn whether
// a reader can take the bytes as they are: truncated files, files of headers only and bytes that
// are no JPEG fail; damage inside a scan's coded data shows only where it breaks the marker
// structure. Thread-safe.
JpegCheck checkJpeg(const QByteArray& bytes);
} // namespace plumleaf::pdf
