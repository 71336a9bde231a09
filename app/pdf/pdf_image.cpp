#include "pdf/pdf_image.h"
#include "pdf/pdf_deflate.h"
#include "pdf/jpeg_check.h"
#include "pdf/scratch_buffer.h"
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace plumleaf::pdf {
namespace {

// Pictures are noise-like: libdeflate level 1 is several times faster than 6 at about the same size.
constexpr int kPictureLevel = 1;

quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
int be16(const uchar* p) { return int(p[0]) << 8 | p[1]; }

QByteArray numberText(qint64 n) { return QByteArray::number(n); }

// The parameters of a FlateDecode stream whose rows carry PNG filters, as a PNG's data does.
QByteArray pngPredictor(qint64 colors, qint64 width)
{
    return " /DecodeParms << /Predictor 15 /Colors " + numberText(colors) + " /BitsPerComponent 8 /Columns " + numberText(width)
        + " >>";
}

QByteArray maskDictionary(qint64 width, qint64 height)
{
    return "/Width " + numberText(width) + " /Height " + numberText(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
}

constexpr double kPrintDpi = 300;
constexpr double kDownscaleAbove = 2;  // only pictures this many times larger than needed shrink
constexpr int kReencodeQuality = 92;

bool tooManyPixels(qint64 w, qint64 h) { return w * h > kMaxPicturePixels; }

// The stored size to scale to, or an invalid size when the picture is not far larger than
// 300 dpi at its printed size in the box.
QSize downscaledSize(int storedW, int storedH, bool quarterTurn, double boxW, double boxH)
{
    if (boxW <= 0 || boxH <= 0 || storedW <= 0 || storedH <= 0)
        return {};
    const double uprightW = quarterTurn ? storedH : storedW, uprightH = quarterTurn ? storedW : storedH;
    const double points = std::min(boxW / uprightW, boxH / uprightH) * uprightW;  // printed width
    const double neededUprightW = std::ceil(points / 72 * kPrintDpi);
    if (uprightW <= kDownscaleAbove * neededUprightW)
        return {};
    const double factor = neededUprightW / uprightW;
    return {std::max(1, int(std::ceil(storedW * factor))), std::max(1, int(std::ceil(storedH * factor)))};
}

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

ImagePtr jpegImage(QByteArray bytes, int width, int height, int components, bool adobe, int transformation)
{
    auto image = std::make_shared<PreparedImage>();
    image->width = width;
    image->height = height;
    image->transformation = transformation;
    image->passThrough = true;
    static const char* spaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
    image->dictionary = "/Width " + numberText(width) + " /Height " + numberText(height) + " /ColorSpace "
        + spaces[components] + " /BitsPerComponent 8 /Filter /DCTDecode";
    // Adobe's CMYK JPEGs store inverted samples.
    if (components == 4 && adobe)
        image->dictionary += " /Decode [1 0 1 0 1 0 1 0]";
    image->data = std::move(bytes);
    return image;
}

// Null: not a JPEG to pass through (the caller decodes what it can, or labels it).
ImagePtr prepareJpeg(const QByteArray& bytes, const JpegInfo& info, double boxW, double boxH, bool* damaged)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (!reader.canRead() || !reader.size().isValid())
        return nullptr;
    const int transformation = int(reader.transformation()) & 7;
    // Damaged data would make a damaged document: only bytes that decode are passed on.
    const JpegCheck check = checkJpeg(bytes);
    if (!check.clean) {
        *damaged = !check.someData;
        return nullptr;
    }
    const QSize smaller = downscaledSize(info.width, info.height, transformation & 4, boxW, boxH);
    if (!smaller.isValid())
        return jpegImage(bytes, info.width, info.height, info.components, info.adobe, transformation);
    // Far more pixels than print needs: decoded at the smaller size (libjpeg scales while it
    // decodes) and encoded again, still as JPEG.
    reader.setScaledSize(smaller);
    QImage scaled = reader.read();
    if (scaled.isNull())
        return nullptr;
    const bool grey = scaled.isGrayscale();
    scaled.convertTo(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(kReencodeQuality);
    if (!writer.write(scaled))
        return nullptr;
    return jpegImage(std::move(encoded), scaled.width(), scaled.height(), grey ? 1 : 3, false, transformation);
}

// Calls `visit(data, length)` for each IDAT chunk in order; false when the chunks do not add up
// or the PNG has a tRNS chunk (a transparent colour PDF cannot take as it is).
template <typename Visit>
bool forEachPngData(const QByteArray& bytes, Visit&& visit)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 8; i + 12 <= n;) {
        const quint32 length = be32(p + i);
        if (length > quint32(n - i - 12))
            return false;
        if (std::memcmp(p + i + 4, "tRNS", 4) == 0)
            return false;
        if (std::memcmp(p + i + 4, "IDAT", 4) == 0)
            visit(reinterpret_cast<const char*>(p + i + 8), qsizetype(length));
        if (std::memcmp(p + i + 4, "IEND", 4) == 0)
            break;
        i += 12 + qsizetype(length);
    }
    return true;
}

// The length of the PNG's data in all its IDAT chunks; none when the chunks do not add up.
std::optional<qsizetype> pngDataSize(const QByteArray& bytes)
{
    qsizetype total = 0;
    if (!forEachPngData(bytes, [&](const char*, qsizetype length) { total += length; }))
        return std::nullopt;
    return total;
}

// The header of a PNG with 8 bits per sample, not interlaced, of a size a page can take; which
// colour types will do is the caller's to say. None for anything else.
struct PngHeader {
    quint32 width = 0, height = 0;
    int colorType = 0;
};
std::optional<PngHeader> eightBitPngHeader(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 33 || !isPng(bytes) || std::memcmp(p + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const PngHeader header{be32(p + 16), be32(p + 20), p[25]};
    const int depth = p[24], interlace = p[28];
    if (depth != 8 || interlace != 0 || header.width == 0 || header.height == 0
        || tooManyPixels(header.width, header.height))
        return std::nullopt;
    return header;
}

// Copies the data of the IDAT chunks one after the other to `out` (room for pngDataSize bytes).
void gatherPngData(const QByteArray& bytes, char* out)
{
    forEachPngData(bytes, [&](const char* data, qsizetype length) {
        std::memcpy(out, data, std::size_t(length));
        out += length;
    });
}

} // namespace

bool isPng(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

ImagePtr preparePlainPng(const QByteArray& bytes, bool checkSamples)
{
    const std::optional<PngHeader> header = eightBitPngHeader(bytes);
    if (!header || (header->colorType != 0 && header->colorType != 2))
        return nullptr;
    const quint32 width = header->width, height = header->height;
    const int colors = header->colorType == 2 ? 3 : 1;
    const std::optional<qsizetype> size = pngDataSize(bytes);
    if (!size || *size == 0)
        return nullptr;
    QByteArray data(*size, Qt::Uninitialized);
    gatherPngData(bytes, data.data());
    // The samples must really be there: a damaged stream would make a damaged document.
    if (checkSamples) {
        const std::size_t rawSize = std::size_t(height) * (1 + std::size_t(width) * colors);
        ScratchBuffer samples(rawSize);
        if (!inflateInto(data.constData(), std::size_t(data.size()), samples.data(), rawSize))
            return nullptr;
    }
    auto image = std::make_shared<PreparedImage>();
    image->width = int(width);
    image->height = int(height);
    image->passThrough = true;
    image->dictionary = "/Width " + numberText(width) + " /Height " + numberText(height) + " /ColorSpace "
        + (colors == 3 ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent 8 /Filter /FlateDecode" + pngPredictor(colors, width);
    image->data = std::move(data);
    return image;
}

namespace {

// The header's claimed size of a PNG, checked before anything is inflated.
QSize pngSize(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 24 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return {};
    const quint32 w = be32(p + 16), h = be32(p + 20);
    return {int(std::min<quint32>(w, INT_MAX)), int(std::min<quint32>(h, INT_MAX))};
}

// Undoes a PNG row filter in place; `prior` is the row above, unfiltered (zeros for the first row).
bool unfilterRow(int filter, uchar* row, const uchar* prior, qsizetype length, int bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (qsizetype x = bpp; x < length; ++x)
            row[x] = uchar(row[x] + row[x - bpp]);
        return true;
    case 2:
        for (qsizetype x = 0; x < length; ++x)
            row[x] = uchar(row[x] + prior[x]);
        return true;
    case 3:
        for (qsizetype x = 0; x < bpp; ++x)
            row[x] = uchar(row[x] + prior[x] / 2);
        for (qsizetype x = bpp; x < length; ++x)
            row[x] = uchar(row[x] + (row[x - bpp] + prior[x]) / 2);
        return true;
    case 4:
        for (qsizetype x = 0; x < bpp; ++x)
            row[x] = uchar(row[x] + prior[x]);
        for (qsizetype x = bpp; x < length; ++x) {
            const int a = row[x - bpp], b = prior[x], c = prior[x - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int ab = pa <= pb ? a : b, abMin = pa <= pb ? pa : pb;
            row[x] = uchar(row[x] + (abMin <= pc ? ab : c));
        }
        return true;
    default:
        return false;
    }
}

// An 8-bit grey-alpha or RGBA PNG (not interlaced) split into colour samples and a soft mask
// without undoing its row filters. A PNG filter predicts each byte from the same channel of the
// pixels to the left, above and above-left, so the filtered colour bytes of a row and its filtered
// alpha bytes, each behind the row's filter type, are exactly the rows of a PNG-predicted colour
// image and grey mask: the split is a copy, and the filtered rows deflate smaller than samples.
// Only the alpha is unfiltered, and only until a pixel that is not opaque shows the mask is
// needed. The colour rows are moved down into the inflated buffer itself, so the picture is
// never held twice. Null for any other PNG or one whose data does not inflate to exactly its rows.
ImagePtr prepareAlphaPng(const QByteArray& bytes)
{
    const std::optional<PngHeader> header = eightBitPngHeader(bytes);
    if (!header || (header->colorType != 4 && header->colorType != 6))
        return nullptr;
    const quint32 width = header->width, height = header->height;
    const int channels = header->colorType == 6 ? 4 : 2, colors = channels - 1;
    const std::optional<qsizetype> size = pngDataSize(bytes);
    if (!size || *size == 0)
        return nullptr;
    const qsizetype w = width, h = height, rowBytes = w * channels;
    const std::size_t rawSize = std::size_t(h * (1 + rowBytes));
    ScratchBuffer samples(rawSize);
    {
        ScratchBuffer data {std::size_t(*size)};
        gatherPngData(bytes, data.data());
        if (!inflateInto(data.data(), std::size_t(*size), samples.data(), rawSize))
            return nullptr;
    }
    const qsizetype colorRow = 1 + w * colors, maskRow = 1 + w;
    ScratchBuffer mask(std::size_t(h * maskRow));
    std::vector<uchar> opacity(std::size_t(w), 0), opacityAbove(std::size_t(w), 0);  // unfiltered alpha rows
    uchar* base = samples.bytes();
    bool translucent = false;
    for (qsizetype y = 0; y < h; ++y) {
        const uchar* in = base + y * (1 + rowBytes);
        const uchar filter = in[0];
        if (filter > 4)
            return nullptr;
        // Each pixel is read whole before its colour bytes land, at or before where it began.
        uchar* out = base + y * colorRow;
        uchar* a = mask.bytes() + y * maskRow;
        out[0] = a[0] = filter;
        ++in, ++out, ++a;
        if (colors == 3) {
            for (qsizetype x = 0; x < w; ++x, in += 4, out += 3) {
                const uchar r = in[0], g = in[1], b = in[2], alpha = in[3];
                out[0] = r, out[1] = g, out[2] = b, a[x] = alpha;
            }
        } else {
            for (qsizetype x = 0; x < w; ++x, in += 2) {
                const uchar grey = in[0], alpha = in[1];
                out[x] = grey, a[x] = alpha;
            }
        }
        if (!translucent) {
            std::memcpy(opacity.data(), a, std::size_t(w));
            unfilterRow(filter, opacity.data(), opacityAbove.data(), w, 1);
            translucent = std::any_of(opacity.begin(), opacity.end(), [](uchar v) { return v != 0xFF; });
            opacity.swap(opacityAbove);
        }
    }
    auto image = std::make_shared<PreparedImage>();
    image->width = int(w);
    image->height = int(h);
    image->dictionary = "/Width " + numberText(w) + " /Height " + numberText(h) + " /ColorSpace "
        + (colors == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Filter /FlateDecode" + pngPredictor(colors, w);
    image->data = deflateBytes(samples.data(), std::size_t(h * colorRow), kPictureLevel);
    if (translucent) {
        image->softMask = deflateBytes(mask.data(), std::size_t(h * maskRow), kPictureLevel);
        image->maskDictionary = maskDictionary(w, h) + pngPredictor(1, w);
    }
    return image;
}

ImagePtr prepareDecoded(const QByteArray& bytes, double boxW, double boxH)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() && tooManyPixels(claimed.width(), claimed.height()))
        return nullptr;
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        return nullptr;
    if (const QSize smaller = downscaledSize(decoded.width(), decoded.height(), false, boxW, boxH); smaller.isValid())
        decoded = decoded.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = decoded.width(), h = decoded.height();
    auto image = std::make_shared<PreparedImage>();
    image->width = w;
    image->height = h;

    // One pass over the decoded rows: colour samples out, alpha split off beside them (dropped
    // again when every pixel turns out opaque). Only unusual formats are converted first.
    const bool alphaChannel = decoded.hasAlphaChannel();
    const QImage::Format format = decoded.format();
    const bool grey = !alphaChannel
        && (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16
            || (decoded.colorCount() > 0 && decoded.isGrayscale()));
    const int colors = grey ? 1 : 3;
    QByteArray samples(qsizetype(w) * h * colors, Qt::Uninitialized);
    QByteArray alpha;
    bool translucent = false;
    if (grey || format == QImage::Format_RGB888) {
        if (grey)
            decoded.convertTo(QImage::Format_Grayscale8);
        const qsizetype rowBytes = qsizetype(w) * colors;
        for (int y = 0; y < h; ++y)
            std::memcpy(samples.data() + y * rowBytes, decoded.constScanLine(y), std::size_t(rowBytes));
    } else {
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32)
            decoded.convertTo(alphaChannel ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (alphaChannel)
            alpha.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
            auto* out = reinterpret_cast<uchar*>(samples.data()) + qsizetype(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                out[x * 3] = uchar(qRed(row[x]));
                out[x * 3 + 1] = uchar(qGreen(row[x]));
                out[x * 3 + 2] = uchar(qBlue(row[x]));
            }
            if (alphaChannel) {
                auto* a = reinterpret_cast<uchar*>(alpha.data()) + qsizetype(y) * w;
                for (int x = 0; x < w; ++x) {
                    a[x] = uchar(qAlpha(row[x]));
                    translucent |= a[x] != 0xFF;
                }
            }
        }
    }
    decoded = QImage();
    image->dictionary = "/Width " + numberText(w) + " /Height " + numberText(h) + " /ColorSpace "
        + (grey ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 /Filter /FlateDecode";
    image->data = deflateBytes(samples, kPictureLevel);
    samples = QByteArray();
    if (translucent) {
        image->softMask = deflateBytes(alpha, kPictureLevel);
        image->maskDictionary = maskDictionary(w, h);
    }
    return image;
}
} // namespace

ImagePtr prepareImage(const QByteArray& bytes, double printBoxWidth, double printBoxHeight)
{
    if (bytes.isEmpty())
        return nullptr;
    if (const auto jpeg = readJpegInfo(bytes)) {
        if (tooManyPixels(jpeg->width, jpeg->height))
            return nullptr;
        bool nothingDecodes = false;
        if (auto image = prepareJpeg(bytes, *jpeg, printBoxWidth, printBoxHeight, &nothingDecodes))
            return image;
        if (nothingDecodes)
            return nullptr;
    }
    if (const QSize png = pngSize(bytes); png.isValid()) {
        if (tooManyPixels(png.width(), png.height()))
            return nullptr;
        if (!downscaledSize(png.width(), png.height(), false, printBoxWidth, printBoxHeight).isValid()) {
            if (auto image = preparePlainPng(bytes, true))
                return image;
            if (auto image = prepareAlphaPng(bytes))
                return image;
        }
    }
    return prepareDecoded(bytes, printBoxWidth, printBoxHeight);
}
} // namespace plumleaf::pdf
