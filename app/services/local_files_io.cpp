/*
 * Stores the library as a single file in a folder and reads it back, as text or as raw bytes. The
 * public coroutines hand their blocking work to runOffThread as lambdas holding their own copies
 * of the arguments, and co_await the result. Both text writers end in writeCopy, which compares
 * before it replaces; writeBinaryFile shares only the atomic write. Failures travel as FileError,
 * while an empty folder is quietly skipped.
 */
#include "services/local_files_io.h"
#include "platform/platform_seam.h"
#include "services/off_thread.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace plumleaf::local_files_io {
namespace {

QString copyPath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kLibraryCopyName));
}

// Written beside the old file and renamed over it, so a crash leaves either the old or the new
// file whole, never a mix.
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile collects the bytes in a temporary file, and nothing shows under `path` until
    // commit() succeeds. Leaving by an exception before that keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), so the message still gives the cause of the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, why).toStdString());
    }
    if (!file.commit())
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
}

// Whether the file at path already holds exactly these bytes (the size is looked at first).
bool holdsExactly(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // size() is 0 for a missing file, so empty `bytes` pass the size test there; the failing
    // open() then answers false and the empty file does get written.
    if (file.size() != bytes.size() || !file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk;
    for (qint64 at = 0; at < bytes.size(); at += chunk.size()) {
        chunk = file.read(kChunk);
        // The file may change after the size check. An empty chunk means it shrank or failed to
        // read, and without that test `at` would stop advancing. The min keeps sliced() in range
        // if it grew: with 10 bytes expected and 12 read, 10 are compared with 12 and the lengths
        // differ.
        if (chunk.isEmpty() || QByteArrayView(chunk) != QByteArrayView(bytes).sliced(at, std::min<qint64>(chunk.size(), bytes.size() - at)))
            return false;
    }
    // Catches a file that grew past the compared bytes.
    return file.read(1).isEmpty();
}

// Replaces the library copy in an existing folder. A copy that already holds these bytes is left
// as it is: it was made whole and synced.
void writeCopy(const QString& folder, const QByteArray& bytes)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QString path = copyPath(folder);
    if (!holdsExactly(path, bytes))
        writeAtomically(path, bytes);
}

bool isPlainFileName(const QString& name)
{
    // QDir::filePath returns an absolute name unchanged, so "/tmp/x" would replace the folder
    // altogether. Backslashes are refused on every platform, even where they are legal in names.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
} // namespace

QCoro::Task<QString> libraryFolder()
{
    // The platform is asked before the job starts; the worker gets only the resulting string.
    const QString documents = PlatformSeam::current().documentsFolder();
    auto work = [documents]() -> QString {
        if (documents.isEmpty())
            throw FileError("The documents folder is not available.");
        const QString folder = QDir(documents).filePath(QStringLiteral("plumleaf"));
        if (!QDir().mkpath(folder))
            throw FileError(QStringLiteral("Could not create %1").arg(folder).toStdString());
        return folder;
    };
    QString folder = co_await runOffThread(std::move(work));
    co_return folder;
}

QCoro::Task<std::optional<QString>> readTextFile(QString folder)
{
    auto work = [folder]() -> std::optional<QString> {
        if (folder.isEmpty())
            return std::nullopt;
        const QString path = copyPath(folder);
        QFile file(path);
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        // readAll() reports no failure itself: it just returns what it got, so a partial read
        // shows only in error().
        if (file.error() != QFileDevice::NoError)
            throw FileError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a next call. Decoding happens on conversion to QString, so hasError() means
        // something only after that.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            throw FileError(QStringLiteral("%1 is not UTF-8 text").arg(path).toStdString());
        return text;
    };
    std::optional<QString> text = co_await runOffThread(std::move(work));
    co_return text;
}

QCoro::Task<std::optional<QByteArray>> readCopyBytes(QString folder)
{
    // An empty folder would make copyPath point into the current directory.
    if (folder.isEmpty())
        co_return std::nullopt;
    co_return co_await readLocalBytes(copyPath(folder));
}

QCoro::Task<void> writeTextFile(QString folder, QString text)
{
    // toUtf8() sits inside the lambda so that a large library is encoded on the worker too.
    auto work = [folder, text] { writeCopy(folder, text.toUtf8()); };
    co_await runOffThread(std::move(work));
}

QCoro::Task<void> writeTextFileUtf8(QString folder, QByteArray utf8)
{
    auto work = [folder, utf8] { writeCopy(folder, utf8); };
    co_await runOffThread(std::move(work));
}

QCoro::Task<void> writeBinaryFile(QString folder, QString fileName, QByteArray bytes)
{
    auto work = [folder, fileName, bytes] {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return;
        // The name comes from outside (a title, a picked file); it must not lead out of the folder.
        if (!isPlainFileName(fileName))
            throw FileError(QStringLiteral("Not a plain file name: %1").arg(fileName).toStdString());
        writeAtomically(QDir(folder).filePath(fileName), bytes);
    };
    co_await runOffThread(std::move(work));
}

QCoro::Task<std::optional<QString>> chooseLibraryFolder(QString libraryText)
{
    const std::optional<QUrl> picked = co_await PlatformSeam::current().chooseFolder();
    if (!picked || picked->scheme() != QLatin1String("file"))
        co_return std::nullopt;
    const QString local = picked->toLocalFile();
    if (local.isEmpty())
        co_return std::nullopt;
    // Replaces a differing library copy already in the picked folder. If the write throws, no
    // folder is returned.
    co_await writeTextFile(local, libraryText);
    co_return local;
}
} // namespace plumleaf::local_files_io
