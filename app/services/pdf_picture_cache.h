#pragma once
// Prepared picture streams kept on disk between exports, in the per-user cache folder. An entry
// is found by the picture file's path, size and modification time, the box it is fitted into and
// the preparing code's version; it carries a checksum, and anything that does not match exactly
// is ignored (and later replaced). The folder may be deleted at any time.
#include "pdf/pdf_image.h"
#include <QString>
#include <mutex>
#include <optional>

namespace plumleaf {

class PdfPictureCache {
public:
    struct Key {
        QString path;
        qint64 size = 0;
        qint64 modified = 0;  // ms since the epoch
        double boxWidth = 0, boxHeight = 0;
    };
    struct Entry {
        pdf::PreparedImage image;
        bool dataIsFile = false;  // a JPEG passed through: the stream is the file's bytes, not kept here
    };

    PdfPictureCache(QString folder, qint64 capBytes);
    // {per-user cache folder}/pdf-pictures, at most 1 GiB.
    static PdfPictureCache& standard();

    std::optional<Entry> find(const Key& key) const;
    void store(const Key& key, const Entry& entry);
    // Removes the least recently used entries until the folder is within its cap.
    void trim();
    QString folder() const { return folder_; }

private:
    QString entryPath(const Key& key) const;
    QString folder_;
    qint64 cap_;
    std::mutex trimming_;
};
} // namespace plumleaf
