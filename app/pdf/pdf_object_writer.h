#pragma once
// Writes numbered PDF objects to a device as soon as they are made, keeping only their offsets;
// the cross-reference table and trailer come last. Thread-safe: pictures prepared on several
// workers write their objects as they finish.
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <exception>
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

    // A picture whose streams are written later, by imageData or imageFromFile (or given up with
    // fail); until then finish() waits. Returns it as image() does, with an object reserved for
    // its soft mask when it will have one.
    ImagePtr laterImage(const PreparedImage& prepared, bool withMask = false);
    // The data (and soft mask, exactly when one was reserved) of a later picture.
    void imageData(const PreparedImage& placed, const PreparedImage& prepared);
    // The whole file at `path` as the stream of a later picture without a mask, copied by the
    // kernel where it can; false, writing nothing, unless it is a regular file of exactly `size` bytes.
    bool imageFromFile(const PreparedImage& placed, const QByteArray& dictionary, const QString& path, qint64 size);
    // A later picture that will not come: finish() throws `why`.
    void fail(std::exception_ptr why);

    // The cross-reference table and the trailer. Throws LayoutError for a reserved, unwritten object.
    void finish(int root);

private:
    void begin(int n);
    void put(const QByteArray& bytes);
    void put(const char* data, qint64 size);
    void writeStream(int n, const QByteArray& dictionary, const QByteArray& data);  // the lock held
    void imageHeader(int n, const QByteArray& dictionary, qint64 length);
    static std::shared_ptr<PreparedImage> placedCopy(const PreparedImage& prepared);
    void imageWritten();

    std::mutex mutex_;
    std::condition_variable allWritten_;
    int later_ = 0;
    std::exception_ptr failure_;
    QIODevice* out_;
    qint64 position_ = 0;
    std::vector<qint64> offsets_;
};
} // namespace plumleaf::pdf
