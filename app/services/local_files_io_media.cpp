// Media operations of local_files_io: the media folder, copies, and the preferences fallback.
#include "models/media_ref.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/off_thread.h"
#include "services/preferences_store.h"
#include "services/store_keys.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// Work for other threads is a named lambda moved into runOffThread: g++ 12 destroys the
// temporaries of a co_await expression (such as a capturing lambda) twice.
namespace plumleaf::local_files_io {
namespace {
constexpr QLatin1StringView kFolderName("plumleaf_media");

bool isAllDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// True when `file` is one of our stored copies in `folder`: a regular file (not a link) of the
// "{id}-{name}" form lying directly in the folder. The folder may itself be a link (the writer
// may have moved it elsewhere), which is why the name and the kind of file decide, never merely
// the place: whatever else lies in a linked folder is not ours.
bool isOurStoredCopy(const QString& file, const QString& folder)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        return false;
    static const QRegularExpression storedName(QStringLiteral("^[0-9]+-."));
    if (!storedName.match(info.fileName()).hasMatch())
        return false;
    const QString canonicalFile = info.canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty())
        return false;
    return QFileInfo(canonicalFile).absolutePath() == canonicalFolder;
}
} // namespace

QCoro::Task<QString> mediaFolder()
{
    const QString documents = PlatformSeam::current().documentsFolder();
    if (documents.isEmpty())
        throw FileError("The documents folder cannot be determined.");
    QString folder = QDir(documents).filePath(kFolderName);
    auto work = [folder] {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw FileError(("The media folder " + folder + " cannot be created.").toStdString());
    };
    co_await runOffThread(std::move(work));
    co_return folder;
}

QCoro::Task<QString> copyIntoFolder(QString folder, QString fileName, QString sourcePath, CopyTicketPtr ticket)
{
    QString destination = folder + u'/' + fileName;
    auto work = [folder, destination, sourcePath, ticket] {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw FileError(("The folder " + folder + " cannot be created.").toStdString());
        copy_files::removeStaleParts(folder);
        copy_files::copyInChunks(sourcePath, destination, *ticket);
    };
    co_await runOffThread(std::move(work));
    co_return destination;
}

QCoro::Task<bool> writeMediaBytes(QString id, QByteArray bytes)
{
    auto work = [bytes = std::move(bytes)] { return QString::fromLatin1(bytes.toBase64()); };
    QString text = co_await runOffThread(std::move(work));
    const bool accepted = co_await PreferencesStore::set(store_keys::media(id), std::move(text));
    co_return accepted;
}

QCoro::Task<std::optional<QByteArray>> readMediaBytes(QString reference)
{
    const MediaRef ref = MediaRef::parse(reference);
    if (ref.isStored()) {
        const std::optional<QString> text = co_await PreferencesStore::get(store_keys::media(ref.storedId()));
        if (!text || text->isEmpty())
            co_return std::nullopt;
        const QByteArray base64 = text->toLatin1();
        auto work = [base64] {
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw FileError("The stored media is not valid base64.");
            return std::move(decoded.decoded);
        };
        QByteArray bytes = co_await runOffThread(std::move(work));
        co_return bytes;
    }
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (!file)
        co_return std::nullopt;
    auto work = [path = *file] {
        QFile f(path);
        QByteArray all;
        if (f.open(QIODevice::ReadOnly))
            all = f.readAll();
        if (!f.isOpen() || f.error() != QFileDevice::NoError)
            throw FileError(("Reading " + path + " failed: " + f.errorString()).toStdString());
        return all;
    };
    QByteArray bytes = co_await runOffThread(std::move(work));
    co_return bytes;
}

QCoro::Task<void> deleteMediaBytes(QString reference)
{
    const MediaRef ref = MediaRef::parse(reference);
    if (ref.isStored()) {
        // Only entries that pick can have made: a numeric media id.
        const QString id = ref.storedId();
        if (isAllDigits(id))
            co_await PreferencesStore::remove(store_keys::media(id));
        co_return;
    }
    // A reference comes from the library file, which is outside input: delete only our own copies.
    const QString folder = MediaService::_existingFolder();
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (folder.isEmpty() || !file)
        co_return;
    auto work = [path = *file, folder] {
        if (!isOurStoredCopy(path, folder))
            return;
        QFile f(path);
        if (!f.remove())
            throw FileError(("Deleting " + path + " failed: " + f.errorString()).toStdString());
    };
    co_await runOffThread(std::move(work));
}
} // namespace plumleaf::local_files_io
