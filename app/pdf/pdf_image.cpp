#include "pdf/pdf_image.h"
#include "pdf/pdf_deflate.h"
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <optional>

namespace plumleaf::pdf {
namespace {

// Pictures are noise-like: libdeflate level 1 is several times faster than 6 at about the same size.
constexpr int kPictureLevel = 1;

quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
int be16(const uchar* p) { return int(p[0]) << 8 | p[1]; }

QByteArray numberText(qint64 n) { return QByteArray::number(n); }

// The frame header of a baseline or progressive JPEG, read without decoding.
struct JpegInfo {
    int width = 0, height = 0, components = 0, precision = 0;
    bool adobe = false;
};

std::optional<JpegInfo> readJpegInfo(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    JpegInfo info;
    bool haveFrame = false;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return std::nullopt;
        const uchar marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const int length = be16(p + i + 2);
        if (length < 2 || i + 2 + length > n)
            return std::nullopt;
        const uchar* seg = p + i + 4;
        const int segLen = length - 2;
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0xEE && segLen >= 5 && std::memcmp(seg, "Adobe", 5) == 0)
            info.adobe = true;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !haveFrame) {
            if (segLen < 6)
                return std::nullopt;
            info.precision = seg[0];
            info.height = be16(seg + 1);
            info.width = be16(seg + 3);
            info.components = seg[5];
            haveFrame = true;
        }
        i += 2 + length;
    }
    if (!haveFrame || info.precision != 8 || info.width <= 0 || info.height <= 0
        || (info.components != 1 && info.components != 3 && info.components != 4))
        return std::nullopt;
    return info;
}

ImagePtr prepareJpeg(const QByteArray& bytes, const JpegInfo& info)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (!reader.canRead() || !reader.size().isValid())
        return nullptr;
    auto image = std::make_shared<PreparedImage>();
    image->width = info.width;
    image->height = info.height;
    image->transformation = int(reader.transformation()) & 7;
    image->passThrough = true;
    static const char* spaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
    image->dictionary = "/Width " + numberText(info.width) + " /Height " + numberText(info.height)
        + " /ColorSpace " + spaces[info.components] + " /BitsPerComponent 8 /Filter /DCTDecode";
    // Adobe's CMYK JPEGs store inverted samples.
    if (info.components == 4 && info.adobe)
        image->dictionary += " /Decode [1 0 1 0 1 0 1 0]";
    image->data = bytes;
    return image;
}

// A PNG whose IDAT data PDF can take as it is: 8-bit grey or RGB, no transparency, not interlaced.
ImagePtr preparePlainPng(const QByteArray& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 33 || std::memcmp(p, signature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return nullptr;
    const quint32 width = be32(p + 16), height = be32(p + 20);
    const int depth = p[24], colorType = p[25], interlace = p[28];
    if (depth != 8 || (colorType != 0 && colorType != 2) || interlace != 0 || width == 0 || height == 0
        || width > 30000 || height > 30000)
        return nullptr;
    const int colors = colorType == 2 ? 3 : 1;
    QByteArray data;
    qsizetype i = 8;
    while (i + 12 <= n) {
        const quint32 length = be32(p + i);
        if (length > quint32(n - i - 12))
            return nullptr;
        const char* type = reinterpret_cast<const char*>(p + i + 4);
        if (std::memcmp(type, "tRNS", 4) == 0)
            return nullptr;
        if (std::memcmp(type, "IDAT", 4) == 0)
            data.append(reinterpret_cast<const char*>(p + i + 8), qsizetype(length));
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        i += 12 + qsizetype(length);
    }
    // The samples must really be there: a damaged stream would make a damaged document.
    const std::size_t rawSize = std::size_t(height) * (1 + std::size_t(width) * colors);
    if (data.isEmpty() || inflateExact(data, rawSize).isEmpty())
        return nullptr;
    auto image = std::make_shared<PreparedImage>();
    image->width = int(width);
    image->height = int(height);
    image->passThrough = true;
    image->dictionary = "/Width " + numberText(width) + " /Height " + numberText(height) + " /ColorSpace "
        + (colors == 3 ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent 8 /Filter /FlateDecode"
        + " /DecodeParms << /Predictor 15 /Colors " + numberText(colors) + " /BitsPerComponent 8 /Columns "
        + numberText(width) + " >>";
    image->data = std::move(data);
    return image;
}

ImagePtr prepareDecoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        return nullptr;
    const int w = decoded.width(), h = decoded.height();
    auto image = std::make_shared<PreparedImage>();
    image->width = w;
    image->height = h;

    bool hasAlpha = false;
    if (decoded.hasAlphaChannel()) {
        decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < h && !hasAlpha; ++y) {
            const uchar* row = decoded.constScanLine(y);
            for (int x = 0; x < w; ++x)
                if (row[x * 4 + 3] != 0xFF) {
                    hasAlpha = true;
                    break;
                }
        }
    }
    const bool grey = !hasAlpha && decoded.isGrayscale();
    const int colors = grey ? 1 : 3;
    QByteArray samples(qsizetype(w) * h * colors, Qt::Uninitialized);
    QByteArray alpha;
    if (hasAlpha) {
        alpha.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y) {
            const uchar* row = decoded.constScanLine(y);
            char* out = samples.data() + qsizetype(y) * w * 3;
            char* a = alpha.data() + qsizetype(y) * w;
            for (int x = 0; x < w; ++x) {
                out[x * 3] = char(row[x * 4]);
                out[x * 3 + 1] = char(row[x * 4 + 1]);
                out[x * 3 + 2] = char(row[x * 4 + 2]);
                a[x] = char(row[x * 4 + 3]);
            }
        }
    } else {
        decoded = decoded.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        const qsizetype rowBytes = qsizetype(w) * colors;
        for (int y = 0; y < h; ++y)
            std::memcpy(samples.data() + y * rowBytes, decoded.constScanLine(y), std::size_t(rowBytes));
    }
    image->dictionary = "/Width " + numberText(w) + " /Height " + numberText(h) + " /ColorSpace "
        + (grey ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Filter /FlateDecode";
    image->data = deflateBytes(samples, kPictureLevel);
    if (hasAlpha)
        image->softMask = deflateBytes(alpha, kPictureLevel);
    return image;
}
} // namespace

ImagePtr prepareImage(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    if (const auto jpeg = readJpegInfo(bytes))
        if (auto image = prepareJpeg(bytes, *jpeg))
            return image;
    if (auto image = preparePlainPng(bytes))
        return image;
    return prepareDecoded(bytes);
}
} // namespace plumleaf::pdf
