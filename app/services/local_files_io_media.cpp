// Media operations of local_files_io: the media folder, copies, and the preferences fallback.
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/preferences_store.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <system_error>

// Work for other threads is started before it is awaited: g++ 12 destroys the temporaries of
// a co_await expression (such as a capturing lambda) twice.
namespace plumleaf::local_files_io {
namespace {
constexpr QLatin1StringView kPrefsPrefix("prefs:");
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

QString mediaPrefsKey(const QString& id)
{
    return QStringLiteral("plumleaf_media_") + id;
}

QCoro::Task<QString> mediaFolder()
{
    const QString documents = PlatformSeam::current().documentsFolder();
    if (documents.isEmpty())
        throw FileError("The documents folder cannot be determined.");
    QString folder = QDir(documents).filePath(kFolderName);
    auto work1 = QtConcurrent::run([folder] {
        return QFileInfo(folder).isDir() || QDir().mkpath(folder);
    });
    const bool ok = co_await work1;
    if (!ok)
        throw FileError(("The media folder " + folder + " cannot be created.").toStdString());
    co_return folder;
}

QCoro::Task<QString> copyIntoFolder(QString folder, QString fileName, QString sourcePath)
{
    QString destination = folder + u'/' + fileName;
    auto work2 = QtConcurrent::run([folder, destination, sourcePath]() -> QString {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            return QStringLiteral("The folder ") + folder + QStringLiteral(" cannot be created.");
        // Ids are unique per process; a leftover file of the same name is an orphan of ours.
        if (QFileInfo::exists(destination))
            QFile::remove(destination);
        // The standard library's copy hands the bytes to the kernel (sendfile) in large steps;
        // QFile::copy goes through 4 KiB blocks and is several times slower for big videos.
        std::error_code error;
        std::filesystem::copy_file(std::filesystem::path(sourcePath.toStdU16String()),
                                   std::filesystem::path(destination.toStdU16String()), error);
        if (error) {
            QFile::remove(destination);  // no half copy stays behind
            return QStringLiteral("Copying ") + sourcePath + QStringLiteral(" failed: ") + QString::fromStdString(error.message());
        }
        return {};
    });
    const QString failure = co_await work2;
    if (!failure.isEmpty())
        throw FileError(failure.toStdString());
    co_return destination;
}

QCoro::Task<bool> writeMediaBytes(QString id, QByteArray bytes)
{
    auto work3 = QtConcurrent::run([bytes = std::move(bytes)] {
        return QString::fromLatin1(bytes.toBase64());
    });
    QString text = co_await work3;
    const bool accepted = co_await PreferencesStore::set(mediaPrefsKey(id), std::move(text));
    co_return accepted;
}

QCoro::Task<std::optional<QByteArray>> readMediaBytes(QString reference)
{
    if (reference.startsWith(kPrefsPrefix)) {
        const std::optional<QString> text = co_await PreferencesStore::get(mediaPrefsKey(reference.mid(6)));
        if (!text || text->isEmpty())
            co_return std::nullopt;
        const QByteArray base64 = text->toLatin1();
        auto work4 = QtConcurrent::run([base64] {
            return QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        });
        auto decoded = co_await work4;
        if (!decoded)
            throw FileError("The stored media is not valid base64.");
        co_return std::move(decoded.decoded);
    }
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (!file)
        co_return std::nullopt;
    QString failure;
    auto work5 = QtConcurrent::run([path = *file, &failure] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            failure = f.errorString();
            return QByteArray();
        }
        QByteArray all = f.readAll();
        if (f.error() != QFileDevice::NoError)
            failure = f.errorString();
        return all;
    });
    QByteArray bytes = co_await work5;
    if (!failure.isEmpty())
        throw FileError(("Reading " + *file + " failed: " + failure).toStdString());
    co_return bytes;
}

QCoro::Task<void> deleteMediaBytes(QString reference)
{
    if (reference.startsWith(kPrefsPrefix)) {
        // Only entries that pick can have made: "plumleaf_media_" followed by a numeric id.
        const QString id = reference.mid(6);
        if (isAllDigits(id))
            co_await PreferencesStore::remove(mediaPrefsKey(id));
        co_return;
    }
    // A reference comes from the library file, which is outside input: delete only our own copies.
    const QString folder = MediaService::_existingFolder();
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (folder.isEmpty() || !file)
        co_return;
    auto work6 = QtConcurrent::run([path = *file, folder]() -> QString {
        if (!isOurStoredCopy(path, folder))
            return {};
        QFile f(path);
        return f.remove() ? QString() : f.errorString();
    });
    const QString failure = co_await work6;
    if (!failure.isEmpty())
        throw FileError(("Deleting " + *file + " failed: " + failure).toStdString());
}
} // namespace plumleaf::local_files_io
