#pragma once
// Prepared picture streams kept on disk between exports, in the per-user cache folder. An entry
// is found by the picture file's path, size and modification time, the box it is fitted into and
// the preparing code's version; it carries a checksum, and anything that does not match exactly
// is ignored (and later replaced). The folder may be deleted at any time.
// An entry is a short header, the stream data and soft mask, and a CRC-32 of all of them; reading
// it whole puts the data straight into its own buffer and checks the CRC on the way.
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
        // Where the stream's bytes are: kept in the entry, or taken from the picture file again
        // (a JPEG passed through is the whole file; a plain PNG's stream is its IDAT data).
        enum class Data : qint32 { Kept, WholeFile, PngChunks };
        pdf::PreparedImage image;
        Data data = Data::Kept;
        // The lengths of the picture's stream and soft mask (0: none), wherever the bytes are;
        // facts() tells them too, reading no data.
        qint64 dataLength = 0, maskLength = 0;
    };

    PdfPictureCache(QString folder, qint64 capBytes);
    // {per-user cache folder}/pdf-pictures, at most 1 GiB.
    static PdfPictureCache& standard();

    // The entry whole, its checksum checked.
    std::optional<Entry> find(const Key& key) const;
    // What the entry says of the picture, from its header alone (and its length): all the layout
    // needs. Its data is read and checked later, by find().
    std::optional<Entry> facts(const Key& key) const;
    void store(const Key& key, const Entry& entry);
    // Removes the least recently used entries until the folder is within its cap.
    void trim();
    QString folder() const { return folder_; }

private:
    std::optional<Entry> read(const Key& key, bool withData) const;
    QString entryPath(const Key& key) const;
    QString folder_;
    qint64 cap_;
    std::mutex trimming_;
};
} // namespace plumleaf
