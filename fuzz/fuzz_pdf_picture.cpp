// The export's picture reader on hostile bytes: JPEG and PNG headers, EXIF orientation, damaged
// or truncated data, claimed sizes. Whatever it accepts must make a structurally sound document.
// An input that starts like a picture is taken as it is (the seed corpus holds real files);
// anything else is read as edits (truncate, overwrite) to one of a few pictures made here, so
// that even plain random input reaches deep into the decoders.
#include "pdf/pdf_check.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object_writer.h"
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace plumleaf;

namespace {

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an APP1 EXIF segment carrying an orientation tag.
QByteArray withExif(QByteArray jpeg, int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0\0\0\0", 6);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xFF);
    app1 += payload;
    return jpeg.insert(2, app1);
}

const std::vector<QByteArray>& seeds()
{
    static const std::vector<QByteArray> made = [] {
        QImage rgb(24, 16, QImage::Format_RGB32), alpha(24, 16, QImage::Format_ARGB32);
        rgb.fill(Qt::darkGreen);
        alpha.fill(Qt::transparent);
        QPainter(&alpha).fillRect(4, 4, 10, 6, QColor(200, 0, 0, 128));
        QPainter(&rgb).fillRect(2, 2, 8, 8, Qt::yellow);
        return std::vector<QByteArray> {encode(rgb, "JPEG", 80), withExif(encode(rgb, "JPEG", 80), 6), encode(rgb, "PNG"),
            encode(alpha, "PNG"), encode(rgb.convertToFormat(QImage::Format_Grayscale8), "PNG"), encode(rgb, "BMP")};
    }();
    return made;
}

bool looksLikeAPicture(const QByteArray& b)
{
    return b.startsWith("\xFF\xD8") || b.startsWith("\x89PNG") || b.startsWith("GIF8") || b.startsWith("BM") || b.startsWith("RIFF");
}

// Input bytes as edits: [seed] then groups of [offset hi, offset lo, value]; a final odd byte cuts
// the picture to that fraction of its length.
QByteArray edited(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    QByteArray bytes = seeds()[uchar(input[0]) % seeds().size()];
    qsizetype i = 1;
    for (; i + 3 <= input.size(); i += 3) {
        const qsizetype at = ((uchar(input[i]) << 8) | uchar(input[i + 1])) % bytes.size();
        bytes[at] = input[i + 2];
    }
    if (i < input.size())
        bytes.truncate(bytes.size() * (uchar(input[i]) + 1) / 256);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_pdf_picture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    Q_UNUSED(app);

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray bytes = looksLikeAPicture(input) ? input : edited(input);
    // With and without the print box: the second may scale the picture down.
    for (const double box : {0.0, 60.0}) {
        const pdf::ImagePtr image = pdf::prepareImage(bytes, box, box);
        if (!image)
            continue;
        if (image->width <= 0 || image->height <= 0 || qint64(image->width) * image->height > pdf::kMaxPicturePixels)
            std::abort();
        pdf::Document doc;
        doc.addFlow(pdf::PageFormat::a4(), pdf::Edges::all(48), {pdf::picture(image, 0, 220)});
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        pdf::ObjectWriter writer(&buffer);
        doc.save(writer);
        const QString problem = pdf::checkStructure(pdf);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "fuzz_pdf_picture: %s\n", qPrintable(problem));
            std::abort();
        }
    }
    return 0;
}
