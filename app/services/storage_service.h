#pragma once
#include "models/book.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace plumleaf {
class StorageService {
public:
    // A text (UTF-8) that parses as a JSON array, or the empty text when no usable library is
    // stored. Unusable stored texts met on the way are first kept in rescue files (lastLoadRescues()).
    static QCoro::Task<QByteArray> loadBooks();
    // Throws std::runtime_error("The library could not be saved.") when the store refuses the text.
    // Saves run one after another in call order, so the last call's text is what stays stored.
    // Completes with the folders whose library copy could not be written (the library folder's
    // path, or the documents folder's name for it when it cannot be had); empty when all were.
    static QCoro::Task<QStringList> saveBooks(QString text);
    // The same, with the text made by `encode` on a worker thread once this save's turn has come
    // (its place in the order is taken at the call). `encode` must only read data it owns.
    static QCoro::Task<QStringList> saveBooksEncodedOffThread(std::function<QByteArray()> encodeUtf8);

    static int _bookCount(const QString& text);
    // The records of `text` when the last loadBooks() returned it and decoded it on the way (the
    // inner none: an array that holds something that is no book); none for any other text.
    // Hands them over once.
    static std::optional<std::optional<QList<BookPtr>>> _takeDecoded(const QByteArray& utf8);
    static QCoro::Task<std::optional<QString>> _readCopy(std::optional<QString> folder);
    // False when the folder is given but its copy could not be written (also when the folder
    // does not exist: it is not created).
    static QCoro::Task<bool> _writeCopy(std::optional<QString> folder, QByteArray utf8);
    static QCoro::Task<std::optional<QString>> _libraryFolder();

    // Keeps stored data that could not be read in a new file "{baseName}.unreadable-{time}.json"
    // in the library folder (or the app data folder when that cannot be had), so that no later
    // save can erase it. Returns the file's path, or none when it could not be written. The same
    // bytes already kept by an earlier rescue are not written twice.
    static QCoro::Task<std::optional<QString>> keepUnreadable(QString baseName, QByteArray bytes);
    // True while the books key could not be read since loadBooks() (another program held the
    // store). Saves then write the copies but not the key, until a read succeeds.
    static bool lastLoadKeyUnread();
    // Whether a save may write the key now: tries to read it if it was not read yet, keeping a
    // stored library other than the one this session started from.
    static QCoro::Task<bool> _keyWritable();
    // Rescue files written by the last loadBooks() call.
    static QStringList lastLoadRescues();
    // Folder of the copy that the last loadBooks() recovered the library from; empty if none.
    static QString lastLoadRecoveredFrom();
};
} // namespace plumleaf
