#pragma once
// Writes numbered PDF objects to a device as soon as they are made, keeping only their offsets;
// the cross-reference table and trailer come last. Thread-safe: pictures prepared on several
// workers write their objects as they finish.
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QFile;
class QIODevice;

namespace plumleaf::pdf {

class ObjectWriter {
public:
    // Writes the header. Throws std::runtime_error when the device refuses bytes (here and below).
    explicit ObjectWriter(QIODevice* out);
    ~ObjectWriter();

    int reserve();
    void object(int n, const QByteArray& body);
    void stream(int n, const QByteArray& dictionary, const QByteArray& data);
    // The picture as an image XObject (and its soft mask); returns it without its data, carrying
    // the object number.
    ImagePtr image(const PreparedImage& prepared);

    // A picture whose streams are written later, by imageData or imageFromFile (or given up with
    // fail); until then finish() waits. `prepared` says all but the data: size, turn, dictionaries;
    // the lengths are those the streams will have (a mask object is reserved when it has one).
    // On a device that can seek, the exact bytes of its objects are set aside where the document
    // stands now, to be filled in by another thread while the rest is written; data of another
    // length than announced still goes at the end. Returns the picture as image() does.
    ImagePtr laterImage(const PreparedImage& prepared, qint64 dataLength, qint64 maskLength = 0);
    // The data (and soft mask, exactly when one was reserved) of a later picture.
    void imageData(const PreparedImage& placed, const PreparedImage& prepared);
    // The whole file at `path` as the stream of a later picture without a mask, copied by the
    // kernel where it can; false, writing nothing, unless it is a regular file of exactly `size`
    // bytes, the length announced, and the document is a file.
    bool imageFromFile(const PreparedImage& placed, const QByteArray& dictionary, const QString& path, qint64 size);
    // A later picture that will not come: finish() throws `why`.
    void fail(std::exception_ptr why);

    // The cross-reference table and the trailer. Throws LayoutError for a reserved, unwritten object.
    void finish(int root);

private:
    // The bytes set aside for a later picture: its mask object (if any), then its image object.
    struct Slot {
        qint64 offset = -1;  // -1: nothing set aside, the objects go at the end
        qint64 size = 0;     // the bytes set aside
        qint64 dataLength = 0, maskLength = 0;
        QByteArray dictionary, maskDictionary;
    };

    void begin(int n);
    void put(const QByteArray& bytes);
    void put(const char* data, qint64 size);
    void writeStream(int n, const QByteArray& dictionary, const QByteArray& data);  // the lock held
    int reserveLocked();
    static std::shared_ptr<PreparedImage> placedCopy(const PreparedImage& prepared);
    Slot takeSlot(int object);
    void writeAt(qint64 offset, const char* data, qint64 size);
    QFile* fillHandle();  // the lock of fillMutex_ held
    void imageWritten();  // the lock held

    std::mutex mutex_;
    std::condition_variable allWritten_;
    int later_ = 0;
    std::exception_ptr failure_;
    QIODevice* out_;
    qint64 position_ = 0;
    std::vector<qint64> offsets_;
    std::map<int, Slot> slots_;  // by image object
    // Slots are filled through a handle of their own on the same file, so the thread filling them
    // never waits for the one writing the pages (nor moves its position).
    std::mutex fillMutex_;
    std::unique_ptr<QFile> fill_;
    bool fillTried_ = false;
};
} // namespace plumleaf::pdf
