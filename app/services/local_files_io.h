#pragma once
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
// Replaces the library copy in an existing folder atomically; does nothing for an empty or
// missing folder. Throws FileError when the write fails.
QCoro::Task<void> writeTextFile(QString folder, QString text);
// Writes {folder}/{fileName} atomically when the folder exists; otherwise does nothing.
QCoro::Task<void> writeBinaryFile(QString folder, QString fileName, QByteArray bytes);
// Folder picker (platform seam); writes libraryText there as its copy and returns the local path.
QCoro::Task<std::optional<QString>> chooseLibraryFolder(QString libraryText);
} // namespace local_files_io
} // namespace plumleaf
