#include "pdf/pdf_object_writer.h"
#include "pdf/pdf_elements.h"
#include <QIODevice>
#include <stdexcept>

namespace plumleaf::pdf {

ObjectWriter::ObjectWriter(QIODevice* out) : out_(out)
{
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    offsets_.push_back(0);  // object 0 is the free-list head
}

void ObjectWriter::put(const QByteArray& bytes)
{
    if (out_->write(bytes) != bytes.size())
        throw std::runtime_error("Could not write the PDF: " + out_->errorString().toStdString());
    position_ += bytes.size();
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
    begin(n);
    put("<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
}

ImagePtr ObjectWriter::image(const PreparedImage& prepared)
{
    const int obj = reserve();
    QByteArray dict = "/Type /XObject /Subtype /Image " + prepared.dictionary;
    if (!prepared.softMask.isEmpty()) {
        const int mask = reserve();
        stream(mask, "/Type /XObject /Subtype /Image /Width " + QByteArray::number(prepared.width) + " /Height "
                + QByteArray::number(prepared.height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
            prepared.softMask);
        dict += " /SMask " + QByteArray::number(mask) + " 0 R";
    }
    stream(obj, dict, prepared.data);
    auto placed = std::make_shared<PreparedImage>();
    placed->width = prepared.width;
    placed->height = prepared.height;
    placed->transformation = prepared.transformation;
    placed->passThrough = prepared.passThrough;
    placed->object = obj;
    return placed;
}

void ObjectWriter::finish(int root)
{
    std::lock_guard lock(mutex_);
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
