#include "pdf/pdf_object_writer.h"
#include "pdf/pdf_elements.h"
#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <QFileInfo>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <stdexcept>

namespace plumleaf::pdf {

ObjectWriter::ObjectWriter(QIODevice* out) : out_(out)
{
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    offsets_.push_back(0);  // object 0 is the free-list head
}

void ObjectWriter::put(const QByteArray& bytes) { put(bytes.constData(), bytes.size()); }

void ObjectWriter::put(const char* data, qint64 size)
{
    if (out_->write(data, size) != size)
        throw std::runtime_error("Could not write the PDF: " + out_->errorString().toStdString());
    position_ += size;
}

int ObjectWriter::reserve()
{
    std::lock_guard lock(mutex_);
    offsets_.push_back(-1);
    return int(offsets_.size()) - 1;
}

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

void ObjectWriter::writeStream(int n, const QByteArray& dictionary, const QByteArray& data)
{
    begin(n);
    put("<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
}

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
    placed->object = reserve();
    QByteArray dict = "/Type /XObject /Subtype /Image " + prepared.dictionary;
    if (!prepared.softMask.isEmpty()) {
        placed->maskObject = reserve();
        stream(placed->maskObject, "/Type /XObject /Subtype /Image " + prepared.maskDictionary, prepared.softMask);
        dict += " /SMask " + QByteArray::number(placed->maskObject) + " 0 R";
    }
    stream(placed->object, dict, prepared.data);
    return placed;
}

ImagePtr ObjectWriter::laterImage(const PreparedImage& prepared, bool withMask)
{
    auto placed = placedCopy(prepared);
    placed->object = reserve();
    if (withMask)
        placed->maskObject = reserve();
    std::lock_guard lock(mutex_);
    ++later_;
    return placed;
}

void ObjectWriter::imageHeader(int n, const QByteArray& dictionary, qint64 length)
{
    begin(n);
    put("<< /Type /XObject /Subtype /Image " + dictionary + " /Length " + QByteArray::number(length) + " >>\nstream\n");
}

void ObjectWriter::imageWritten()
{
    if (--later_ == 0)
        allWritten_.notify_all();
}

void ObjectWriter::imageData(const PreparedImage& placed, const PreparedImage& prepared)
{
    if (prepared.softMask.isEmpty() != (placed.maskObject == 0))
        throw LayoutError("Internal error: a picture's soft mask is not the one reserved for it.");
    std::lock_guard lock(mutex_);
    QByteArray dictionary = "/Type /XObject /Subtype /Image " + prepared.dictionary;
    if (placed.maskObject) {
        writeStream(placed.maskObject, "/Type /XObject /Subtype /Image " + prepared.maskDictionary, prepared.softMask);
        dictionary += " /SMask " + QByteArray::number(placed.maskObject) + " 0 R";
    }
    writeStream(placed.object, dictionary, prepared.data);
    imageWritten();
}

bool ObjectWriter::imageFromFile(const PreparedImage& placed, const QByteArray& dictionary, const QString& path, qint64 size)
{
    auto* file = qobject_cast<QFileDevice*>(out_);
    if (!file)
        return false;
    QFile in;
#ifdef Q_OS_UNIX
    // Opened without blocking (a FIFO would wait for a writer forever) and checked on the open
    // descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return false;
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
    std::lock_guard lock(mutex_);
    imageHeader(placed.object, dictionary, size);
    if (!file->flush())
        throw std::runtime_error("Could not write the PDF: " + file->errorString().toStdString());
    qint64 copied = 0;
#ifdef Q_OS_LINUX
    // Page cache to page cache, without passing through this process.
    loff_t from = 0, to = position_;
    while (copied < size) {
        const ssize_t n = ::copy_file_range(in.handle(), &from, file->handle(), &to, std::size_t(size - copied), 0);
        if (n <= 0)
            break;  // another file system, an old kernel: the rest goes the ordinary way
        copied += n;
    }
    position_ += copied;
    if (copied > 0 && !file->seek(position_))
        throw std::runtime_error("Could not write the PDF: " + file->errorString().toStdString());
    if (!in.seek(copied))
        throw std::runtime_error("Could not read a picture for the PDF: " + in.errorString().toStdString());
#endif
    QByteArray chunk(qsizetype(std::min<qint64>(size - copied, 1 << 20)), Qt::Uninitialized);
    while (copied < size) {
        const qint64 n = in.read(chunk.data(), std::min<qint64>(chunk.size(), size - copied));
        if (n <= 0)  // the file shrank after its size was taken: the document cannot be whole
            throw std::runtime_error("Could not read a picture for the PDF: " + path.toStdString());
        put(chunk.constData(), n);
        copied += n;
    }
    put("\nendstream\nendobj\n");
    imageWritten();
    return true;
}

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
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(offsets_.size())) + "\n0000000000 65535 f \n";
    table.reserve(table.size() + qsizetype(offsets_.size()) * 20 + 128);
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        if (offsets_[i] < 0)
            throw LayoutError("Internal error: a PDF object was reserved but never written.");
        table += QByteArray::number(offsets_[i]).rightJustified(10, '0') + " 00000 n \n";
    }
    table += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size())) + " /Root " + QByteArray::number(root)
        + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    put(table);
}
} // namespace plumleaf::pdf
