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

constexpr quint32 kMagic = 0x504C5043;  // "PLPC"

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

quint32 checksum(const QByteArray& bytes) { return pdf::crc32Of(bytes); }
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

std::optional<PdfPictureCache::Entry> PdfPictureCache::find(const Key& key) const
{
    if (folder_.isEmpty())
        return std::nullopt;
    QFile file(entryPath(key));
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8 || file.size() > (qint64(1) << 31))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.size() < 8)
        return std::nullopt;
    const QByteArray tail = bytes.right(4);
    bytes.chop(4);
    QDataStream sum(tail);
    quint32 stored = 0;
    sum >> stored;
    if (stored != checksum(bytes))
        return std::nullopt;
    QDataStream in(bytes);
    quint32 magic = 0;
    QString storedKey;
    Entry entry;
    qint32 width = 0, height = 0, transformation = 0;
    bool passThrough = false;
    in >> magic >> storedKey >> width >> height >> transformation >> passThrough >> entry.dataIsFile >> entry.image.dictionary
        >> entry.image.data >> entry.image.softMask;
    if (in.status() != QDataStream::Ok || magic != kMagic || storedKey != keyText(key) || width <= 0 || height <= 0
        || (entry.image.data.isEmpty() != entry.dataIsFile))
        return std::nullopt;
    entry.image.width = width;
    entry.image.height = height;
    entry.image.transformation = transformation & 7;
    entry.image.passThrough = passThrough;
    // Recently used entries are the last to go when the cache is trimmed.
    file.close();
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return entry;
}

void PdfPictureCache::store(const Key& key, const Entry& entry)
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << kMagic << keyText(key) << qint32(entry.image.width) << qint32(entry.image.height)
            << qint32(entry.image.transformation) << entry.image.passThrough << entry.dataIsFile << entry.image.dictionary
            << (entry.dataIsFile ? QByteArray() : entry.image.data) << entry.image.softMask;
    }
    QByteArray tail;
    QDataStream(&tail, QIODevice::WriteOnly) << checksum(bytes);
    // Written beside the entry and renamed over it, so no reader sees half an entry. Not synced:
    // an entry cut short by a crash fails its checksum and is made again.
    const QString path = entryPath(key);
    QFile file(path + QStringLiteral(".part-%1").arg(quintptr(&bytes), 0, 16));
    if (!file.open(QIODevice::WriteOnly))
        return;  // a cache that cannot be written only costs time
    const bool written = file.write(bytes) == bytes.size() && file.write(tail) == tail.size() && file.flush();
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
