#pragma once
// Writes numbered PDF objects to a device as soon as they are made, keeping only their offsets;
// the cross-reference table and trailer come last. Thread-safe: pictures prepared on several
// workers write their objects as they finish.
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <mutex>
#include <vector>

class QIODevice;

namespace plumleaf::pdf {

class ObjectWriter {
public:
    // Writes the header. Throws std::runtime_error when the device refuses bytes (here and below).
    explicit ObjectWriter(QIODevice* out);

    int reserve();
    void object(int n, const QByteArray& body);
    void stream(int n, const QByteArray& dictionary, const QByteArray& data);
    // The picture as an image XObject (and its soft mask); returns it without its data, carrying
    // the object number.
    ImagePtr image(const PreparedImage& prepared);
    // The cross-reference table and the trailer. Throws LayoutError for a reserved, unwritten object.
    void finish(int root);

private:
    void begin(int n);
    void put(const QByteArray& bytes);

    std::mutex mutex_;
    QIODevice* out_;
    qint64 position_ = 0;
    std::vector<qint64> offsets_;
};
} // namespace plumleaf::pdf
