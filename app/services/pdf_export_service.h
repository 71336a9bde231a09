#pragma once
#include "models/book.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

namespace plumleaf {
class PdfExportService {
public:
    // Lays out the book, asks where to save it ("Export To PDF"), writes it there and a copy into the
    // save location. Completes with the file URI of the chosen file, or the save-location path when
    // only that was written, or none. Throws std::runtime_error with a readable message on failure.
    static QCoro::Task<std::optional<QString>> exportBook(BookPtr book);
    // The PDF bytes of the book (layout and serialisation off the UI thread).
    static QCoro::Task<QByteArray> _build(BookPtr book);
    // The suggested file name for a book title.
    static QString suggestedFileName(const QString& title);
};
} // namespace plumleaf
