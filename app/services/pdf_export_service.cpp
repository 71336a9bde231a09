#include "services/pdf_export_service.h"
#include "services/media_service.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/off_thread.h"
#include "services/pdf_book_layout.h"
#include "services/settings_service.h"
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>
#include <vector>

namespace plumleaf {
namespace {

// How many chapters, pages and media items the book has; it must not change while we yield.
using BookShape = std::vector<std::vector<qsizetype>>;

BookShape shapeOf(const Book& book)
{
    BookShape shape;
    for (const ChapterPtr& chapter : book.chapters) {
        std::vector<qsizetype> pages;
        for (const PagePtr& page : chapter->pages)
            pages.push_back(page->media.size());
        shape.push_back(std::move(pages));
    }
    return shape;
}

void requireUnchanged(const Book& book, const BookShape& shape)
{
    if (shapeOf(book) != shape)
        throw std::runtime_error("The book changed while it was being exported; please export it again.");
}

pdf::ImagePtr prepareQuietly(const QByteArray& bytes)
{
    try {
        return pdf::prepareImage(bytes);
    } catch (const std::exception&) {
        return nullptr;  // not showable (e.g. too large to decode): labelled instead
    }
}

void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Could not write “%1”: %2").arg(path, file.errorString()).toStdString());
}
} // namespace

QString PdfExportService::suggestedFileName(const QString& title)
{
    if (title.trimmed().isEmpty())
        return QStringLiteral("Plumleaf.pdf");
    QString name = title;
    for (QChar& ch : name)
        if (QStringView(u"\\/:*?\"<>|").contains(ch))
            ch = QLatin1Char('_');
    return name + QStringLiteral(".pdf");
}

QCoro::Task<QList<PdfMediaPart>> PdfExportService::_mediaElements(PagePtr page)
{
    QList<PdfMediaPart> parts;
    const qsizetype count = page->media.size();
    for (qsizetype i = 0; i < count; ++i) {
        const MediaItem item = page->media[i];
        PdfMediaPart part {item.kind, item.name, {}};
        if (item.kind == QLatin1String("image")) {
            // A reference written on another machine still finds its copy in our media folder,
            // exactly as the page editor shows it.
            const QString file = MediaService::_resolveFile(item.path).value_or(item.path);
            std::optional<QByteArray> bytes = co_await local_files_io::readLocalBytes(file);
            if (page->media.size() != count)
                throw std::runtime_error("The page changed while it was being exported; please export it again.");
            if (bytes) {
                part.picture = QtConcurrent::run(prepareQuietly, std::move(*bytes));
            } else if (QFileInfo(file).isFile()) {
                throw FileError(QStringLiteral("The picture “%1” could not be read from “%2”.").arg(item.name, file).toStdString());
            }
        }
        parts.append(std::move(part));
    }
    co_return parts;
}

QCoro::Task<QByteArray> PdfExportService::_build(BookPtr book)
{
    if (!book)
        throw std::runtime_error("There is no book to export.");
    const BookShape shape = shapeOf(*book);
    PdfBookEntry entry {book->title, book->author, book->description, {}};
    std::vector<QList<PdfMediaPart>> pending;
    // By index, holding each record: the lists may be changed while we wait for a file, and
    // that is detected right after each wait, before the next index is used.
    for (std::size_t c = 0; c < shape.size(); ++c) {
        const ChapterPtr chapter = book->chapters[qsizetype(c)];
        PdfChapterEntry chapterEntry {chapter->title, {}};
        for (std::size_t p = 0; p < shape[c].size(); ++p) {
            const PagePtr page = chapter->pages[qsizetype(p)];
            pending.push_back(co_await _mediaElements(page));
            requireUnchanged(*book, shape);
            chapterEntry.pages.append({page->title, page->content, {}});
        }
        entry.chapters.append(std::move(chapterEntry));
    }
    // Pictures were prepared in parallel; they take their places in document order.
    std::size_t next = 0;
    for (PdfChapterEntry& chapter : entry.chapters)
        for (PdfPageEntry& page : chapter.pages)
            for (PdfMediaPart& part : pending[next++]) {
                pdf::ImagePtr picture;
                if (part.picture.isValid())
                    picture = co_await part.picture;
                page.media.append({part.kind, part.name, std::move(picture)});
            }

    // The job is a named local (GCC 12 destroys a lambda temporary inside a co_await twice), and
    // it reports a layout failure as a value, so no exception crosses the coroutine boundary.
    struct Outcome {
        QByteArray bytes;
        QString failure;
    };
    auto layOut = [entry = std::move(entry)]() -> Outcome {
        try {
            return {layoutBookDocument(entry).save(), {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    };
    QFuture<Outcome> work = QtConcurrent::run(std::move(layOut));
    Outcome outcome = co_await work;
    if (!outcome.failure.isEmpty())
        throw std::runtime_error(QStringLiteral("The PDF could not be made: %1").arg(outcome.failure).toStdString());
    co_return std::move(outcome.bytes);
}

QCoro::Task<std::optional<QString>> PdfExportService::exportBook(BookPtr book)
{
    const QByteArray bytes = co_await _build(book);
    const QString fileName = suggestedFileName(book->title);
    const std::optional<QString> chosen = co_await PlatformSeam::current().chooseSaveFile(
        QStringLiteral("Export To PDF"), fileName, QStringLiteral("pdf"));
    if (chosen) {
        auto write = [path = *chosen, bytes] { writeWholeFile(path, bytes); };
        QCoro::Task<void> work = runOffThread(std::move(write));
        co_await std::move(work);
    }

    const QString saveLocation = PlumSettings::instance().saveLocation;
    if (!saveLocation.isEmpty())
        co_await local_files_io::writeBinaryFile(saveLocation, fileName, bytes);

    if (chosen)
        co_return QUrl::fromLocalFile(*chosen).toString(QUrl::FullyEncoded);
    if (!saveLocation.isEmpty())
        co_return saveLocation + QLatin1Char('/') + fileName;
    co_return std::nullopt;
}
} // namespace plumleaf
