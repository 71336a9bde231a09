// Media operations of local_files_io: the media folder, copies, and the preferences fallback.
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/preferences_store.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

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

// True when `file` (an existing file) lies directly in `folder`, after resolving links and "..".
bool liesDirectlyIn(const QString& file, const QString& folder)
{
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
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
    QString folder = QDir(documents).filePath(kFolderName);  // not const: g++ 12 frees a const local twice on co_return
    const bool ok = co_await QtConcurrent::run([folder] {
        return QFileInfo(folder).isDir() || QDir().mkpath(folder);
    });
    if (!ok)
        throw FileError(("The media folder " + folder + " cannot be created.").toStdString());
    co_return folder;
}

QCoro::Task<QString> copyIntoFolder(QString folder, QString fileName, QString sourcePath)
{
    QString destination = folder + u'/' + fileName;  // not const (co_return)
    const QString failure = co_await QtConcurrent::run([folder, destination, sourcePath]() -> QString {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            return QStringLiteral("The folder ") + folder + QStringLiteral(" cannot be created.");
        // Ids are unique per process; a leftover file of the same name is an orphan of ours.
        if (QFileInfo::exists(destination))
            QFile::remove(destination);
        QFile source(sourcePath);
        if (!source.copy(destination))
            return QStringLiteral("Copying ") + sourcePath + QStringLiteral(" failed: ") + source.errorString();
        return {};
    });
    if (!failure.isEmpty())
        throw FileError(failure.toStdString());
    co_return destination;
}

QCoro::Task<bool> writeMediaBytes(QString id, QByteArray bytes)
{
    QString text = co_await QtConcurrent::run([bytes = std::move(bytes)] {
        return QString::fromLatin1(bytes.toBase64());
    });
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
        auto decoded = co_await QtConcurrent::run([base64] {
            return QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        });
        if (!decoded)
            throw FileError("The stored media is not valid base64.");
        co_return std::move(decoded.decoded);
    }
    const std::optional<QString> file = MediaService::_resolveFile(reference);
    if (!file)
        co_return std::nullopt;
    QString failure;
    QByteArray bytes = co_await QtConcurrent::run([path = *file, &failure] {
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
    const QString failure = co_await QtConcurrent::run([path = *file, folder]() -> QString {
        if (!liesDirectlyIn(path, folder) || !QFileInfo(path).isFile())
            return {};
        QFile f(path);
        return f.remove() ? QString() : f.errorString();
    });
    if (!failure.isEmpty())
        throw FileError(("Deleting " + *file + " failed: " + failure).toStdString());
}
} // namespace plumleaf::local_files_io
