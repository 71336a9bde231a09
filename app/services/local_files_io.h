#pragma once
#include "services/copy_ticket.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace plumleaf {
// A file-system step failed; the message says which file and why.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace local_files_io {
inline constexpr const char* kLibraryCopyName = "plumleaf_books.json";

// {documents}/plumleaf, created with its parents. Throws FileError when it cannot be had.
QCoro::Task<QString> libraryFolder();
// The library copy in `folder`; none when folder is empty or the copy is absent. Throws FileError
// when the file exists but cannot be read as UTF-8 text.
QCoro::Task<std::optional<QString>> readTextFile(QString folder);
// The library copy's bytes exactly as stored (for keeping an unreadable copy); none when folder is
// empty or the copy is absent or cannot be read.
QCoro::Task<std::optional<QByteArray>> readCopyBytes(QString folder);
// Replaces the library copy in an existing folder atomically; does nothing for an empty or
// missing folder. Throws FileError when the write fails.
QCoro::Task<void> writeTextFile(QString folder, QString text);
// The same with the text already in UTF-8. A copy that holds exactly these bytes is left as it is.
QCoro::Task<void> writeTextFileUtf8(QString folder, QByteArray utf8);
// Writes {folder}/{fileName} atomically when the folder exists; otherwise does nothing.
QCoro::Task<void> writeBinaryFile(QString folder, QString fileName, QByteArray bytes);
// Folder picker (platform seam); writes libraryText there as its copy and returns the local path.
QCoro::Task<std::optional<QString>> chooseLibraryFolder(QString libraryText);

// ---- Media operations ----
// {documents}/plumleaf_media, created with its parents. Throws FileError when it cannot be had.
QCoro::Task<QString> mediaFolder();
// Copies sourcePath to {folder}/{fileName} on a worker, in chunks that `ticket` counts and can
// cancel; the file appears under its name only when whole. Returns the copy's path. Throws
// FileError on failure and CopyCancelled after a cancel; neither leaves a file behind.
QCoro::Task<QString> copyIntoFolder(QString folder, QString fileName, QString sourcePath, CopyTicketPtr ticket);
// Keeps bytes in the preferences store as base64 under store_keys::media(id); true when accepted.
QCoro::Task<bool> writeMediaBytes(QString id, QByteArray bytes);
// The bytes behind a media reference (file path or "prefs:" + id), or none.
QCoro::Task<std::optional<QByteArray>> readMediaBytes(QString reference);
// Deletes the bytes behind a media reference; only inside our own media folder / our own keys.
QCoro::Task<void> deleteMediaBytes(QString reference);
// The bytes of a file path (every reference is taken as a path), or none.
QCoro::Task<std::optional<QByteArray>> readLocalBytes(QString path);
} // namespace local_files_io
} // namespace plumleaf
