/*
 * Lets the user choose a media file, keeps a copy of it and later finds or deletes that copy. pick
 * runs choose and then keep; a caller that wants progress or cancelling calls those two itself and
 * passes its own ticket. keep stores the file as "{id}-{name}" in the media folder, or its bytes
 * in the preferences when no folder can be had. The reference in the resulting item is what
 * _resolveFile and deleteStored work from later.
 */
#include "services/media_service.h"
#include "models/media_ref.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>

namespace plumleaf {

// An unknown kind gets the image list, which includes gif as well.
QStringList MediaService::_extensions(const QString& kind)
{
    if (kind == u"gif")
        return {QStringLiteral("gif")};
    if (kind == u"audio")
        return {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg")};
    if (kind == u"video")
        return {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("avi")};
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif")};
}

// Only separators are replaced: "a/b\c.png" becomes "a_b_c.png". A name such as ".." is harmless
// once keep has put the id and a hyphen before it.
QString MediaService::_safeName(const QString& fileName)
{
    QString safe = fileName;
    safe.replace(u'\\', u'_');
    safe.replace(u'/', u'_');
    return safe;
}

// Ids must stay pure digits: the stored-name pattern and the deletion of preference entries both
// test for that.
QString MediaService::_newId()
{
    // Two picks within one microsecond would share a stored file name; never hand out an id twice.
    static std::atomic<qint64> last{0};
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    qint64 previous = last.load();
    qint64 id = now;
    do {
        // With `last` at 1000 and the clock at 1000 or behind, the id is 1001. If another thread
        // stores 1001 first, the exchange fails and reloads `previous`, and the next round gives
        // 1002.
        id = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, id));
    return QString::number(id);
}

// Only looks, never creates, unlike mediaFolder; empty when there is no such folder. The name must
// match the one mediaFolder uses.
QString MediaService::_existingFolder()
{
    const QString documents = PlatformSeam::current().documentsFolder();
    if (documents.isEmpty())
        return {};
    const QString folder = QDir(documents).filePath(QStringLiteral("plumleaf_media"));
    return QFileInfo(folder).isDir() ? folder : QString();
}

std::optional<QString> MediaService::_resolveFile(const QString& reference)
{
    if (reference.isEmpty())
        return std::nullopt;
    // A path that still works wins; the lookup by name below serves references whose folder has
    // moved.
    if (QFileInfo(reference).isFile())
        return reference;
    // The last component after either separator, so "C:\Users\a\Documents\plumleaf_media/1-x.png"
    // finds "1-x.png" here too. Only names of the stored form are looked up.
    const qsizetype cut = std::max(reference.lastIndexOf(u'/'), reference.lastIndexOf(u'\\'));
    // Without a separator `cut` is -1, so mid(0) keeps the whole string.
    const QString name = reference.mid(cut + 1);
    // Digits, a hyphen and at least one more character: "12-a" matches, "12-" does not.
    static const QRegularExpression storedName(QStringLiteral("^[0-9]+-."));
    if (!storedName.match(name).hasMatch())
        return std::nullopt;
    const QString folder = _existingFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString candidate = folder + u'/' + name;
    if (QFileInfo(candidate).isFile())
        return candidate;
    return std::nullopt;
}

// Turns every failure into "no folder", which sends keep to its fallback instead of ending the
// pick.
QCoro::Task<std::optional<QString>> MediaService::_folder()
{
    std::optional<QString> folder;
    try {
        folder = co_await local_files_io::mediaFolder();
    } catch (...) {
        folder.reset();
    }
    co_return folder;
}

QCoro::Task<std::optional<MediaItem>> MediaService::pick(QString kind)
{
    const std::optional<PickedFile> picked = co_await choose(kind);
    if (!picked)
        co_return std::nullopt;
    // This ticket is not handed out, so a copy started through pick cannot be cancelled by the
    // caller.
    CopyTicketPtr ticket = std::make_shared<CopyTicket>();
    std::optional<MediaItem> item = co_await keep(std::move(kind), *picked, ticket);
    co_return item;
}

QCoro::Task<std::optional<PickedFile>> MediaService::choose(QString kind)
{
    const QStringList extensions = _extensions(kind);
    // For audio this gives "Files (*.mp3,*.wav,*.m4a,*.aac,*.ogg)"; the same patterns also go
    // along as a list.
    const QString filterName = QStringLiteral("Files (*.") + extensions.join(QStringLiteral(",*.")) + u')';
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext;

    const QString title = QStringLiteral("Choose a file");
    std::optional<PickedFile> picked = co_await PlatformSeam::current().chooseFile(title, filterName, patterns);
    co_return picked;
}

QCoro::Task<std::optional<MediaItem>> MediaService::keep(QString kind, PickedFile picked, CopyTicketPtr ticket)
{
    const QString id = _newId();
    const QString storedName = id + u'-' + _safeName(picked.name);
    // Refers into the coroutine's own parameter, so it stays valid across every co_await below.
    const QString& path = picked.localPath;

    if (!path.isEmpty()) {
        // Once there is a folder, a failed or cancelled copy throws to the caller; the fallback is
        // only for a missing folder.
        const std::optional<QString> folder = co_await _folder();
        if (folder) {
            QString copy = co_await local_files_io::copyIntoFolder(*folder, storedName, path, std::move(ticket));
            MediaItem item{id, kind, std::move(copy), picked.name};
            co_return item;
        }
    }

    // Fallback: the bytes themselves. Without a local path there is nothing we can read.
    if (path.isEmpty())
        co_return std::nullopt;
    std::optional<QByteArray> bytes = co_await local_files_io::readLocalBytes(path);
    if (!bytes)
        throw FileError(("The file " + path + " cannot be read.").toStdString());

    QString reference;
    // Asked again because the folder may have become available since the first try. The fallback
    // does not use the ticket, so it neither reports progress nor stops on a cancel.
    const std::optional<QString> folder = co_await _folder();
    if (folder) {
        co_await local_files_io::writeBinaryFile(*folder, storedName, std::move(*bytes));
        reference = *folder + u'/' + storedName;
    } else {
        const bool kept = co_await local_files_io::writeMediaBytes(id, std::move(*bytes));
        // A refusal by the preferences store ends without an item, just as a missing local path
        // does, whereas an unreadable file throws.
        if (!kept)
            co_return std::nullopt;
        reference = MediaRef::stored(id).toString();
    }
    // The item keeps the name as picked; only the stored file carries the altered one.
    MediaItem item{id, kind, reference, picked.name};
    co_return item;
}

// Completes normally even when the deletion fails, so the caller cannot tell whether the bytes are
// gone.
QCoro::Task<void> MediaService::deleteStored(MediaItem item)
{
    try {
        co_await local_files_io::deleteMediaBytes(item.path);
    } catch (...) {
        // A copy that cannot be deleted (in use, read-only folder) simply stays.
    }
}
} // namespace plumleaf
