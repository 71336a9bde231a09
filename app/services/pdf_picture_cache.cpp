#include "services/pdf_picture_cache.h"
#include "pdf/pdf_deflate.h"
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

namespace plumleaf {
namespace {

constexpr quint32 kMagic = 0x504C5044;  // "PLPD"
constexpr qint64 kMaxHeader = 1 << 20;

QString keyText(const PdfPictureCache::Key& key)
{
    return QStringLiteral("%1|%2|%3|%4|%5x%6")
        .arg(pdf::kPreparerVersion)
        .arg(key.path)
        .arg(key.size)
        .arg(key.modified)
        .arg(key.boxWidth, 0, 'f', 3)
        .arg(key.boxHeight, 0, 'f', 3);
}

QByteArray bigEndian32(quint32 n)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << n;
    return bytes;
}

// Reads exactly `size` bytes into a new array, continuing the CRC over them; empty on a short read.
std::optional<QByteArray> readExactly(QFile& file, qint64 size, quint32* crc)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && file.read(bytes.data(), size) != size)
        return std::nullopt;
    *crc = pdf::crc32Of(bytes.constData(), std::size_t(size), *crc);
    return bytes;
}
} // namespace

PdfPictureCache::PdfPictureCache(QString folder, qint64 capBytes) : folder_(std::move(folder)), cap_(capBytes) {}

PdfPictureCache& PdfPictureCache::standard()
{
    static PdfPictureCache cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pdf-pictures"),
        qint64(1) << 30);
    return cache;
}

QString PdfPictureCache::entryPath(const Key& key) const
{
    const QByteArray hash = QCryptographicHash::hash(keyText(key).toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder_ + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".pic");
}

std::optional<PdfPictureCache::Entry> PdfPictureCache::facts(const Key& key) const
{
    return read(key, false);
}

std::optional<PdfPictureCache::Entry> PdfPictureCache::find(const Key& key) const
{
    return read(key, true);
}

std::optional<PdfPictureCache::Entry> PdfPictureCache::read(const Key& key, bool withData) const
{
    if (folder_.isEmpty())
        return std::nullopt;
    QFile file(entryPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    quint32 headerSize = 0;
    if (QDataStream(file.read(4)) >> headerSize; headerSize == 0 || headerSize > kMaxHeader || 8 + qint64(headerSize) > fileSize)
        return std::nullopt;
    quint32 crc = 0;
    const std::optional<QByteArray> header = readExactly(file, headerSize, &crc);
    if (!header)
        return std::nullopt;
    QDataStream in(*header);
    quint32 magic = 0;
    QString storedKey;
    Entry entry;
    qint32 width = 0, height = 0, transformation = 0, data = 0;
    bool passThrough = false;
    in >> magic >> storedKey >> width >> height >> transformation >> passThrough >> data >> entry.image.dictionary
        >> entry.image.maskDictionary >> entry.dataLength >> entry.maskLength;
    entry.data = Entry::Data(data);
    // Only a kept stream's bytes are in the entry; the others are in the picture file.
    const qint64 dataSize = entry.data == Entry::Data::Kept ? entry.dataLength : 0, maskSize = entry.maskLength;
    if (in.status() != QDataStream::Ok || magic != kMagic || storedKey != keyText(key) || width <= 0 || height <= 0
        || data < qint32(Entry::Data::Kept) || data > qint32(Entry::Data::PngChunks) || entry.dataLength <= 0 || maskSize < 0
        || (maskSize > 0) == entry.image.maskDictionary.isEmpty() || (maskSize > 0 && entry.data != Entry::Data::Kept)
        || 4 + qint64(headerSize) + dataSize + maskSize + 4 != fileSize)
        return std::nullopt;
    entry.image.width = width;
    entry.image.height = height;
    entry.image.transformation = transformation & 7;
    entry.image.passThrough = passThrough;
    if (withData) {
        std::optional<QByteArray> stream = readExactly(file, dataSize, &crc);
        std::optional<QByteArray> mask = stream ? readExactly(file, maskSize, &crc) : std::nullopt;
        quint32 stored = 0;
        if (!mask || (QDataStream(file.read(4)) >> stored, stored != crc))
            return std::nullopt;
        entry.image.data = std::move(*stream);
        entry.image.softMask = std::move(*mask);
    } else {
        // Recently used entries are the last to go when the cache is trimmed.
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
    return entry;
}

void PdfPictureCache::store(const Key& key, const Entry& entry)
{
    if (folder_.isEmpty())
        return;
    {
        // One at a time: on Windows, a folder made by another thread meanwhile fails the parent
        // folders of a mkpath under way.
        static std::mutex making;
        std::lock_guard lock(making);
        if (!QDir().mkpath(folder_))
            return;
    }
    const QByteArray data = entry.data == Entry::Data::Kept ? entry.image.data : QByteArray();
    // A kept stream's length is its own; the one in the picture file is the caller's to say.
    const qint64 dataLength = entry.data == Entry::Data::Kept ? data.size() : entry.dataLength;
    if (dataLength <= 0)
        return;
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out << kMagic << keyText(key) << qint32(entry.image.width) << qint32(entry.image.height)
            << qint32(entry.image.transformation) << entry.image.passThrough << qint32(entry.data) << entry.image.dictionary
            << entry.image.maskDictionary << dataLength << qint64(entry.image.softMask.size());
    }
    quint32 crc = pdf::crc32Of(header);
    crc = pdf::crc32Of(data.constData(), std::size_t(data.size()), crc);
    crc = pdf::crc32Of(entry.image.softMask.constData(), std::size_t(entry.image.softMask.size()), crc);
    // Written beside the entry and renamed over it, so no reader sees half an entry. Not synced:
    // an entry cut short by a crash fails its checksum and is made again.
    const QString path = entryPath(key);
    QFile file(path + QStringLiteral(".part-%1").arg(quintptr(&header), 0, 16));
    if (!file.open(QIODevice::WriteOnly))
        return;  // a cache that cannot be written only costs time
    bool written = true;
    for (const QByteArray& part : {bigEndian32(quint32(header.size())), header, data, entry.image.softMask, bigEndian32(crc)})
        written = written && file.write(part) == part.size();
    written = written && file.flush();
    file.close();
    if (!written || !(QFile::remove(path) || !QFile::exists(path)) || !file.rename(path))
        file.remove();
}

void PdfPictureCache::trim()
{
    std::lock_guard lock(trimming_);
    QDir dir(folder_);
    QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.pic")}, QDir::Files, QDir::Time);  // newest first
    qint64 total = 0;
    for (const QFileInfo& info : entries)
        total += info.size();
    while (total > cap_ && !entries.isEmpty()) {
        const QFileInfo oldest = entries.takeLast();
        if (QFile::remove(oldest.filePath()))
            total -= oldest.size();
    }
}
} // namespace plumleaf
