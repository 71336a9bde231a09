/*
 * Writes PDF objects to a device one after another, noting the byte offset of each so that
 * finish() can end the document with the cross-reference table. A picture is either written at
 * once by image() or announced by laterImage(), which leaves a slot that imageData() or
 * imageFromFile() fills, possibly on another thread. Each announced picture must end in one of
 * those or in fail(), since finish() waits until none is outstanding. mutex_ guards the offsets,
 * the position, the slots and that count; fillMutex_ guards the second file handle, and where both
 * are held it is taken first.
 */
#include "pdf/pdf_object_writer.h"
#include "pdf/pdf_elements.h"
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <stdexcept>

namespace plumleaf::pdf {
namespace {

constexpr char kStreamEnd[] = "\nendstream\nendobj\n";
// Without the terminating zero: 18 bytes. Slot sizes are computed from it, so it must match what
// is written.
constexpr qint64 kStreamEndLength = sizeof kStreamEnd - 1;

QByteArray streamHead(int n, const QByteArray& dictionary, qint64 length)
{
    return QByteArray::number(n) + " 0 obj\n<< " + dictionary + " /Length " + QByteArray::number(length) + " >>\nstream\n";
}

// 0 means no mask; it cannot clash with a real one because object 0 is the free-list head.
QByteArray imageDictionary(const QByteArray& entries, int maskObject)
{
    QByteArray dictionary = "/Type /XObject /Subtype /Image " + entries;
    if (maskObject)
        dictionary += " /SMask " + QByteArray::number(maskObject) + " 0 R";
    return dictionary;
}

QByteArray maskHead(const PreparedImage& placed, const QByteArray& maskDictionary, qint64 length)
{
    return streamHead(placed.maskObject, imageDictionary(maskDictionary, 0), length);
}

QByteArray imageHead(const PreparedImage& placed, const QByteArray& dictionary, qint64 length)
{
    return streamHead(placed.object, imageDictionary(dictionary, placed.maskObject), length);
}

[[noreturn]] void writeFailed(const QIODevice& device)
{
    throw std::runtime_error("Could not write the PDF: " + device.errorString().toStdString());
}
} // namespace

// The second header line is a PDF comment of four bytes above 127, which marks the file as binary.
// The header takes 15 bytes.
ObjectWriter::ObjectWriter(QIODevice* out) : out_(out)
{
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    offsets_.push_back(0);  // object 0 is the free-list head
}

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::put(const QByteArray& bytes) { put(bytes.constData(), bytes.size()); }

// Appends at the device's current place, so apart from the constructor callers hold mutex_. A
// short write counts as a failure. The position is counted here instead of asked of the device,
// which also works for sequential ones.
void ObjectWriter::put(const char* data, qint64 size)
{
    if (out_->write(data, size) != size)
        writeFailed(*out_);
    position_ += size;
}

// An object's number is its index in offsets_, so the first one reserved is 1. The -1 stays until
// the object gets a place, and finish() refuses to write a table that still has one. Needs mutex_.
int ObjectWriter::reserveLocked()
{
    offsets_.push_back(-1);
    return int(offsets_.size()) - 1;
}

int ObjectWriter::reserve()
{
    std::lock_guard lock(mutex_);
    return reserveLocked();
}

// The offset has to be taken before put() moves the position on.
void ObjectWriter::begin(int n)
{
    offsets_[std::size_t(n)] = position_;
    put(QByteArray::number(n) + " 0 obj\n");
}

void ObjectWriter::object(int n, const QByteArray& body)
{
    std::lock_guard lock(mutex_);
    begin(n);
    put(body + "\nendobj\n");
}

void ObjectWriter::stream(int n, const QByteArray& dictionary, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    writeStream(n, dictionary, data);
}

// Needs mutex_. For a picture whose slot was given up, this replaces the offsets laterImage()
// recorded, so the table points to the new copy.
void ObjectWriter::writeStream(int n, const QByteArray& dictionary, const QByteArray& data)
{
    offsets_[std::size_t(n)] = position_;
    put(streamHead(n, dictionary, data.size()));
    put(data);
    put(kStreamEnd, kStreamEndLength);
}

// Keeps what is needed to place the picture on a page, but not its dictionaries, samples or mask,
// so the caller can release those once they are written.
std::shared_ptr<PreparedImage> ObjectWriter::placedCopy(const PreparedImage& prepared)
{
    auto placed = std::make_shared<PreparedImage>();
    placed->width = prepared.width;
    placed->height = prepared.height;
    placed->transformation = prepared.transformation;
    placed->passThrough = prepared.passThrough;
    return placed;
}

ImagePtr ObjectWriter::image(const PreparedImage& prepared)
{
    auto placed = placedCopy(prepared);
    std::lock_guard lock(mutex_);
    // Both numbers are reserved before writing because the picture's dictionary names its mask:
    // with 7 and 8, object 8 goes out first, then 7 with "/SMask 8 0 R".
    placed->object = reserveLocked();
    if (!prepared.softMask.isEmpty()) {
        placed->maskObject = reserveLocked();
        writeStream(placed->maskObject, imageDictionary(prepared.maskDictionary, 0), prepared.softMask);
    }
    writeStream(placed->object, imageDictionary(prepared.dictionary, placed->maskObject), prepared.data);
    return placed;
}

// Reserves the exact bytes the picture will take, so later objects can be appended before its data
// exists. The lengths and dictionaries given here must be those of the final data, or the slot
// cannot be used.
ImagePtr ObjectWriter::laterImage(const PreparedImage& prepared, qint64 dataLength, qint64 maskLength)
{
    auto placed = placedCopy(prepared);
    std::lock_guard lock(mutex_);
    placed->object = reserveLocked();
    if (maskLength > 0)
        placed->maskObject = reserveLocked();
    // Offset -1 means no place was set aside, as on a sequential device or after a failed seek;
    // imageData() then appends the picture.
    Slot slot {-1, 0, dataLength, maskLength, prepared.dictionary, prepared.maskDictionary};
    if (!out_->isSequential()) {
        const qint64 maskBytes = placed->maskObject ? maskHead(*placed, slot.maskDictionary, maskLength).size() + maskLength + kStreamEndLength : 0;
        const qint64 imageBytes = imageHead(*placed, slot.dictionary, dataLength).size() + dataLength + kStreamEndLength;
        // Skipped over: a hole in a file until the slot is filled.
        if (out_->seek(position_ + maskBytes + imageBytes)) {
            // The mask comes first, then the picture. At position 1000 with 300 mask bytes and
            // 5000 picture bytes, the offsets are 1000 and 1300 and the next object starts at
            // 6300.
            slot.offset = position_;
            slot.size = maskBytes + imageBytes;
            if (placed->maskObject)
                offsets_[std::size_t(placed->maskObject)] = position_;
            offsets_[std::size_t(placed->object)] = position_ + maskBytes;
            position_ += maskBytes + imageBytes;
        }
    }
    slots_[placed->object] = std::move(slot);
    ++later_;
    return placed;
}

// Removes the slot as it hands it over, so filling the same picture twice throws instead of
// overwriting it.
ObjectWriter::Slot ObjectWriter::takeSlot(int object)
{
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(object);
    if (found == slots_.end())
        throw LayoutError("Internal error: a picture was written that was not reserved.");
    Slot slot = std::move(found->second);
    slots_.erase(found);
    return slot;
}

// Opens the output file a second time, so slots can be filled while other threads append through
// out_. Tried once only; null afterwards means the device has no file name or could not be
// reopened. Needs fillMutex_.
QFile* ObjectWriter::fillHandle()
{
    if (!fillTried_) {
        fillTried_ = true;
        auto* file = qobject_cast<QFileDevice*>(out_);
        if (file && !file->fileName().isEmpty()) {
            auto handle = std::make_unique<QFile>(file->fileName());
            if (handle->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
                fill_ = std::move(handle);
        }
    }
    return fill_.get();
}

void ObjectWriter::writeAt(qint64 offset, const char* data, qint64 size)
{
    {
        std::lock_guard fillLock(fillMutex_);
        if (QFile* fill = fillHandle()) {
            if (!fill->seek(offset) || fill->write(data, size) != size)
                writeFailed(*fill);
            return;
        }
    }
    // Not a named file: in between the other writes, coming back to where they stand.
    std::lock_guard lock(mutex_);
    // put() writes wherever the device stands, so it must be returned to position_ before mutex_
    // is released.
    if (!out_->seek(offset) || out_->write(data, size) != size || !out_->seek(position_))
        writeFailed(*out_);
}

// Needs mutex_, and must run once for each announced picture: finish() waits for the count to be
// exactly 0.
void ObjectWriter::imageWritten()
{
    if (--later_ == 0)
        allWritten_.notify_all();
}

void ObjectWriter::imageData(const PreparedImage& placed, const PreparedImage& prepared)
{
    // A mask reserved but not supplied would leave its object without content, and one supplied
    // but not reserved has no number to be written under.
    if (prepared.softMask.isEmpty() != (placed.maskObject == 0))
        throw LayoutError("Internal error: a picture's soft mask is not the one reserved for it.");
    const Slot slot = takeSlot(placed.object);
    // Everything that decides the size of the heads must match, not just the total: a length of
    // 1000 instead of 999 makes the head one digit longer and would shift all that follows.
    if (slot.offset >= 0 && slot.dataLength == prepared.data.size() && slot.maskLength == prepared.softMask.size()
        && slot.dictionary == prepared.dictionary && slot.maskDictionary == prepared.maskDictionary) {
        qint64 at = slot.offset;
        auto write = [&](const char* data, qint64 size) {
            writeAt(at, data, size);
            at += size;
        };
        if (placed.maskObject) {
            const QByteArray head = maskHead(placed, slot.maskDictionary, slot.maskLength);
            write(head.constData(), head.size());
            write(prepared.softMask.constData(), prepared.softMask.size());
            write(kStreamEnd, kStreamEndLength);
        }
        const QByteArray head = imageHead(placed, slot.dictionary, slot.dataLength);
        write(head.constData(), head.size());
        write(prepared.data.constData(), prepared.data.size());
        write(kStreamEnd, kStreamEndLength);
        std::lock_guard lock(mutex_);
        imageWritten();
        return;
    }
    // Not what was announced (the file changed meanwhile): the slot is blanked, which a reader
    // takes for white space between objects, and the picture goes at the end.
    if (slot.offset >= 0) {
        const QByteArray blank(slot.size, ' ');
        writeAt(slot.offset, blank.constData(), blank.size());
    }
    std::lock_guard lock(mutex_);
    if (placed.maskObject)
        writeStream(placed.maskObject, imageDictionary(prepared.maskDictionary, 0), prepared.softMask);
    writeStream(placed.object, imageDictionary(prepared.dictionary, placed.maskObject), prepared.data);
    imageWritten();
}

// Copies a file's bytes unchanged into the picture's slot. False means nothing was taken or
// written, so the caller can still use imageData(); an exception after the slot is taken leaves
// the picture to be reported through fail().
bool ObjectWriter::imageFromFile(const PreparedImage& placed, const QByteArray& dictionary, const QString& path, qint64 size)
{
    // The file supplies one stream only, and a mask would need a second.
    if (placed.maskObject)
        return false;
    {
        std::lock_guard lock(mutex_);
        const auto found = slots_.find(placed.object);
        if (found == slots_.end() || found->second.offset < 0 || found->second.dataLength != size || found->second.dictionary != dictionary)
            return false;
    }
    QFile in;
#ifdef Q_OS_UNIX
    // Opened without blocking (a FIFO would wait for a writer forever) and checked on the open
    // descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return false;
    // The size must be the announced one because the head states it as /Length and the slot was
    // measured with it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size
        || !in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
#else
    in.setFileName(path);
    if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || in.size() != size)
        return false;
#endif
    // Held for the whole copy: the handle has a single file position, which another picture's seek
    // would move.
    std::lock_guard fillLock(fillMutex_);
    QFile* fill = fillHandle();
    if (!fill)
        return false;
    const Slot slot = takeSlot(placed.object);
    const QByteArray head = imageHead(placed, dictionary, size);
    if (!fill->seek(slot.offset) || fill->write(head) != head.size())
        writeFailed(*fill);
    qint64 copied = 0;
#ifdef Q_OS_LINUX
    // Page cache to page cache, without passing through this process.
    loff_t from = 0, to = slot.offset + head.size();
    while (copied < size) {
        const ssize_t n = ::copy_file_range(in.handle(), &from, fill->handle(), &to, std::size_t(size - copied), 0);
        if (n <= 0)
            break;  // another file system, an old kernel: the rest goes the ordinary way
        copied += n;
    }
    if (!in.seek(copied))
        throw std::runtime_error("Could not read a picture for the PDF: " + in.errorString().toStdString());
#endif
    if (!fill->seek(slot.offset + head.size() + copied))
        writeFailed(*fill);
    // At most 1 MiB at a time; empty when the kernel has already copied everything.
    QByteArray chunk(qsizetype(std::min<qint64>(size - copied, 1 << 20)), Qt::Uninitialized);
    while (copied < size) {
        const qint64 n = in.read(chunk.data(), std::min<qint64>(chunk.size(), size - copied));
        if (n <= 0)  // the file shrank after its size was taken: the document cannot be whole
            throw std::runtime_error("Could not read a picture for the PDF: " + path.toStdString());
        if (fill->write(chunk.constData(), n) != n)
            writeFailed(*fill);
        copied += n;
    }
    if (fill->write(kStreamEnd, kStreamEndLength) != kStreamEndLength)
        writeFailed(*fill);
    std::lock_guard lock(mutex_);
    imageWritten();
    return true;
}

// Keeps the first failure for finish() to throw on its own thread, and counts the picture as done
// so that finish() does not wait forever.
void ObjectWriter::fail(std::exception_ptr why)
{
    std::lock_guard lock(mutex_);
    if (!failure_)
        failure_ = why;
    imageWritten();
}

void ObjectWriter::finish(int root)
{
    std::unique_lock lock(mutex_);
    allWritten_.wait(lock, [this] { return later_ == 0; });
    if (failure_)
        std::rethrow_exception(failure_);
    const qint64 xref = position_;
    // The count includes object 0: three objects give "0 4" here and /Size 4 in the trailer.
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(offsets_.size())) + "\n0000000000 65535 f \n";
    table.reserve(table.size() + qsizetype(offsets_.size()) * 20 + 128);
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        if (offsets_[i] < 0)
            throw LayoutError("Internal error: a PDF object was reserved but never written.");
        // Entries must be exactly 20 bytes, as readers find them by index; offset 15 becomes
        // "0000000015 00000 n " and a newline.
        table += QByteArray::number(offsets_[i]).rightJustified(10, '0') + " 00000 n \n";
    }
    table += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size())) + " /Root " + QByteArray::number(root)
        + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    put(table);
}
} // namespace plumleaf::pdf
