#pragma once
#include "models/book.h"
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <optional>

namespace plumleaf {

// One media attachment on its way into the document: a picture being prepared on a worker
// (`picture` valid), or a label (`picture` invalid, or its result null).
struct PdfMediaPart {
    QString kind;
    QString name;
    QFuture<pdf::ImagePtr> picture;
};

class PdfExportService {
public:
    // Lays out the book, asks where to save it ("Export To PDF"), writes it there and a copy into the
    // save location. Completes with the file URI of the chosen file, or the save-location path when
    // only that was written, or none. Throws std::runtime_error with a readable message on failure.
    static QCoro::Task<std::optional<QString>> exportBook(BookPtr book);
    // The PDF bytes of the book (layout and serialisation off the UI thread).
    static QCoro::Task<QByteArray> _build(BookPtr book);
    // The page's media in order. Picture files are read here one at a time; preparing them
    // (decoding, compressing) is started on the worker pool and finishes in parallel.
    static QCoro::Task<QList<PdfMediaPart>> _mediaElements(PagePtr page);
    // The suggested file name for a book title.
    static QString suggestedFileName(const QString& title);
};
} // namespace plumleaf
