#pragma once
#include "models/book.h"
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

class QTemporaryFile;

namespace plumleaf {

// Where the time of one build went, in milliseconds.
struct PdfBuildTimes {
    double pictures = 0;  // reading, preparing and writing the pictures (overlapping, wall time)
    double layout = 0;
    double serialise = 0;  // pages, links, destinations and the cross-reference table
};

class PdfExportService {
public:
    // Lays out the book, asks where to save it ("Export To PDF"), writes it there and a copy into the
    // save location. Completes with the file URI of the chosen file, or the save-location path when
    // only that was written, or none. Throws std::runtime_error with a readable message on failure.
    static QCoro::Task<std::optional<QString>> exportBook(BookPtr book);
    // The whole document, written to a temporary file as it is made (removed when the last
    // reference goes). Pictures are prepared on the worker pool, a few at a time.
    static QCoro::Task<std::shared_ptr<QTemporaryFile>> _build(BookPtr book, PdfBuildTimes* times = nullptr);
    // The suggested file name for a book title.
    static QString suggestedFileName(const QString& title);
};
} // namespace plumleaf
