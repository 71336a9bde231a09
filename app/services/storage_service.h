#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace plumleaf {
class StorageService {
public:
    // A text that parses as a JSON array, or the empty text when no usable library is stored.
    static QCoro::Task<QString> loadBooks();
    // Throws std::runtime_error("The library could not be saved.") when the store refuses the text.
    static QCoro::Task<void> saveBooks(QString text);

    static int _bookCount(const QString& text);
    static QCoro::Task<std::optional<QString>> _readCopy(std::optional<QString> folder);
    static QCoro::Task<void> _writeCopy(std::optional<QString> folder, QString text);
    static QCoro::Task<std::optional<QString>> _libraryFolder();
};
} // namespace plumleaf
