#pragma once
#include "models/book.h"
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryFile;

namespace plumleaf {

namespace pdf {
class ObjectWriter;
}

// What became of one picture file: written into the document, labelled, or a failure.
struct PdfPicture {
    enum class Outcome { Drawn, Labelled, Failed };
    Outcome outcome = Outcome::Labelled;
    pdf::ImagePtr image;  // Drawn: its size, turn and object number
    QString error;        // Failed: the readable reason
    // Drawn from the cache before its data was written: writes the data into the image's object
    // (false when the file can no longer give it). Runs on a worker while the pages are laid out.
    std::function<bool()> writeData;
};

// One media attachment on its way into the document: a picture being prepared and written on a
// worker (`picture` valid), or a label (`picture` invalid).
struct PdfMediaPart {
    QString kind;
    QString name;
    QString file;
    QFuture<PdfPicture> picture;
};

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
    // The page's media in order; each picture is started on the worker pool (`inFlight` holds the
    // ones not yet taken, and this waits for the oldest while too many are; `waited` is then set).
    static QCoro::Task<QList<PdfMediaPart>> _mediaElements(PagePtr page, std::shared_ptr<pdf::ObjectWriter> writer,
        QList<QFuture<PdfPicture>>* inFlight, bool* waited = nullptr);
    // The suggested file name for a book title.
    static QString suggestedFileName(const QString& title);
};
} // namespace plumleaf
