#include "services/pdf_export_service.h"
#include "pdf/pdf_object_writer.h"
#include "pdf/scratch_buffer.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include "services/off_thread.h"
#include "services/pdf_book_layout.h"
#include "services/pdf_picture_cache.h"
#include "services/picture_file.h"
#include "services/settings_service.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <stdexcept>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace plumleaf {
namespace {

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

// Pictures started and not yet taken: a queue deep enough that the workers never run dry while the
// UI thread walks pages between waits. Only as many as there are workers run (and hold their
// bytes) at once; a finished one keeps nothing but its object number.
int picturesInFlight() { return 4 * std::max(2, QThread::idealThreadCount()); }

using CacheData = PdfPictureCache::Entry::Data;

// What the cache keeps of a picture just prepared: data passed through unchanged is not copied
// into the cache, since the picture file holds it already.
PdfPictureCache::Entry cacheEntryFor(const pdf::PreparedImage& prepared, const QByteArray& fileBytes)
{
    CacheData data = CacheData::Kept;
    if (prepared.passThrough && prepared.data.isSharedWith(fileBytes))
        data = CacheData::WholeFile;
    else if (prepared.passThrough && pdf::isPng(fileBytes))
        data = CacheData::PngChunks;
    PdfPictureCache::Entry entry {prepared, data, prepared.data.size(), prepared.softMask.size()};
    if (data != CacheData::Kept)
        entry.image.data.clear();
    return entry;
}

// Null when the bytes are no picture that can be shown (it is labelled instead).
pdf::ImagePtr prepareFromBytes(const QByteArray& bytes, double boxWidth, double boxHeight)
{
    try {
        return pdf::prepareImage(bytes, boxWidth, boxHeight);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Writes the data of a picture placed from its cache entry into the objects reserved for it: from
// the entry (its checksum checked) or from the picture file, as the entry says. When the entry or
// the file is no longer what it was, the picture is prepared afresh from the file; false when that
// gives no picture, or another one than the pages were laid out for.
bool writeCachedData(const PdfPictureCache::Entry& cached, const PdfPictureCache::Key& key, const QString& file, pdf::ObjectWriter& writer,
    const pdf::PreparedImage& placed)
{
    PdfPictureCache& cache = PdfPictureCache::standard();
    if (cached.data == CacheData::WholeFile && writer.imageFromFile(placed, cached.image.dictionary, file, key.size))
        return true;
    if (cached.data == CacheData::Kept) {
        const std::optional<PdfPictureCache::Entry> whole = cache.find(key);
        if (whole && whole->image.dictionary == cached.image.dictionary && whole->maskLength == cached.maskLength) {
            writer.imageData(placed, whole->image);
            return true;
        }
    }
    PictureFile read = readPictureFile(file);
    if (read.status != PictureFile::Status::Read)
        return false;
    pdf::ImagePtr prepared;
    // The data was found whole when the entry was made; a header that still says the same size,
    // depth, colours and no interlacing is enough to take it from the file again.
    if (cached.data == CacheData::PngChunks && read.bytes.size() == key.size)
        prepared = pdf::preparePlainPng(read.bytes, false);
    if (prepared && prepared->dictionary != cached.image.dictionary)
        prepared = nullptr;
    if (!prepared) {
        prepared = prepareFromBytes(read.bytes, key.boxWidth, key.boxHeight);
        // A damaged entry is replaced, while the file is still the one the key describes.
        const QFileInfo now(file);
        if (prepared && now.size() == key.size && now.lastModified().toMSecsSinceEpoch() == key.modified)
            cache.store(key, cacheEntryFor(*prepared, read.bytes));
    }
    if (!prepared || prepared->width != placed.width || prepared->height != placed.height || prepared->transformation != placed.transformation
        || prepared->softMask.isEmpty() != (placed.maskObject == 0))
        return false;
    writer.imageData(placed, *prepared);
    return true;
}

PdfPictureCache::Key cacheKey(const QFileInfo& info)
{
    const QSizeF box = pdfPictureBox();
    return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(), box.width(), box.height()};
}

// A picture of the book and what the cache knows of it, looked up before the pages are walked.
struct CachedPicture {
    QString reference;  // as the page has it
    QString file;       // where it was found
    PdfPictureCache::Key key;
    std::optional<PdfPictureCache::Entry> entry;
};

// The pictures of the book in order, each looked up in the cache (on a worker) at once.
struct PictureLookup {
    std::vector<CachedPicture> pictures;
    std::size_t next = 0;

    // The next picture of the book, which `reference` must be; null when the book no longer
    // agrees (it was edited meanwhile: the picture is simply prepared).
    CachedPicture* take(const QString& reference)
    {
        CachedPicture* picture = next < pictures.size() ? &pictures[next] : nullptr;
        ++next;
        return picture && picture->reference == reference ? picture : nullptr;
    }
};

bool isPictureFile(const MediaItem& item)
{
    return item.kind == QLatin1String("image") && !item.path.startsWith(QLatin1String("prefs:"));
}

// A reference written on another machine still finds its copy in our media folder, exactly as
// the page editor shows it.
QString pictureFile(const MediaItem& item) { return MediaService::_resolveFile(item.path).value_or(item.path); }

std::vector<CachedPicture> picturesOf(const Book& book)
{
    std::vector<CachedPicture> pictures;
    for (const ChapterPtr& chapter : book.chapters)
        for (const PagePtr& page : chapter->pages)
            for (const MediaItem& item : page->media)
                if (isPictureFile(item))
                    pictures.push_back({item.path, pictureFile(item), {}, {}});
    return pictures;
}

void lookUp(CachedPicture& picture)
{
    const QFileInfo info(picture.file);
    picture.key = cacheKey(info);
    if (info.isFile())
        picture.entry = PdfPictureCache::standard().facts(picture.key);
}

// A picture placed from its cache entry's facts; its data is written while the pages are laid out.
PdfPicture placeCached(const CachedPicture& cached, const std::shared_ptr<pdf::ObjectWriter>& writer)
{
    PdfPicture out;
    out.image = writer->laterImage(cached.entry->image, cached.entry->dataLength, cached.entry->maskLength);
    out.outcome = PdfPicture::Outcome::Drawn;
    out.writeData = [entry = *cached.entry, key = cached.key, file = cached.file, writer, placed = out.image] {
        return writeCachedData(entry, key, file, *writer, *placed);
    };
    return out;
}

// Reads, prepares and writes one picture the cache does not have, under the key the lookup made
// for it (made here when the lookup did not see this picture). Runs on a worker.
PdfPicture preparePicture(const QString& file, std::optional<PdfPictureCache::Key> lookedUp, const std::shared_ptr<pdf::ObjectWriter>& writer)
{
    PdfPicture out;
    try {
        const PdfPictureCache::Key key = lookedUp ? *lookedUp : cacheKey(QFileInfo(file));
        PictureFile read = readPictureFile(file);
        if (read.status == PictureFile::Status::Unreadable) {
            out.outcome = PdfPicture::Outcome::Failed;
            out.error = read.error;
            return out;
        }
        if (read.status != PictureFile::Status::Read)
            return out;  // missing, not a regular file, or too large: labelled
        const pdf::ImagePtr prepared = prepareFromBytes(read.bytes, key.boxWidth, key.boxHeight);
        if (!prepared)
            return out;
        PdfPictureCache::standard().store(key, cacheEntryFor(*prepared, read.bytes));
        read.bytes.clear();
        out.image = writer->image(*prepared);
        out.outcome = PdfPicture::Outcome::Drawn;
    } catch (const std::exception& e) {
        out.outcome = PdfPicture::Outcome::Failed;
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

// The page's media in order. A picture the cache has is placed at once; any other is started on
// the worker pool (`inFlight` holds the ones not yet taken, and this waits for the oldest while
// too many are; `waited` is then set).
QCoro::Task<QList<PdfMediaPart>> mediaParts(PagePtr page, std::shared_ptr<pdf::ObjectWriter> writer, PictureLookup* lookup,
    QList<QFuture<PdfPicture>>* inFlight, bool* waited)
{
    QList<PdfMediaPart> parts;
    const qsizetype count = page->media.size();
    for (qsizetype i = 0; i < count; ++i) {
        const MediaItem item = page->media[i];
        PdfMediaPart part {item.kind, item.name, {}, {}};
        if (isPictureFile(item)) {
            const CachedPicture* cached = lookup->take(item.path);
            if (cached && cached->entry) {
                part.file = cached->file;
                part.picture = QtFuture::makeReadyFuture(placeCached(*cached, writer));
                parts.append(std::move(part));
                continue;
            }
            while (inFlight->size() >= picturesInFlight()) {
                QFuture<PdfPicture> oldest = inFlight->takeFirst();
                co_await oldest;
                *waited = true;
                if (page->media.size() != count)
                    throw std::runtime_error("The page changed while it was being exported; please export it again.");
            }
            part.file = cached ? cached->file : pictureFile(item);
            const std::optional<PdfPictureCache::Key> key = cached ? std::optional(cached->key) : std::nullopt;
            part.picture = QtConcurrent::run(preparePicture, part.file, key, writer);
            inFlight->append(part.picture);
        }
        parts.append(std::move(part));
    }
    co_return parts;
}

// Copies the finished document to `path`, replacing a file there only once the copy is whole.
void copyWholeFile(const QString& source, const QString& path, bool quoted)
{
    const QString shown = quoted ? QStringLiteral("“%1”").arg(path) : path;
    QFile in(source);
    QSaveFile out(path);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Could not read the exported PDF: %1").arg(in.errorString()).toStdString());
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not write %1: %2").arg(shown, out.errorString()).toStdString());
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            const QString why = out.errorString();
            out.cancelWriting();
            throw FileError(QStringLiteral("Could not write %1: %2").arg(shown, why).toStdString());
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        throw FileError(QStringLiteral("Could not read the exported PDF: %1").arg(in.errorString()).toStdString());
    }
    if (!out.commit())
        throw FileError(QStringLiteral("Could not write %1: %2").arg(shown, out.errorString()).toStdString());
}

// Gives memory freed by the export (many large buffers, on several threads) back to the system.
void releaseFreedMemory()
{
    pdf::ScratchBuffer::releaseIdle();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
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

QCoro::Task<std::shared_ptr<QTemporaryFile>> PdfExportService::_build(BookPtr book, PdfBuildTimes* times)
{
    if (!book)
        throw std::runtime_error("There is no book to export.");
    QElapsedTimer clock;
    clock.start();
    auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/plumleaf-export-XXXXXX.pdf"));
    if (!file->open())
        throw FileError(QStringLiteral("Could not make a temporary file for the PDF: %1").arg(file->errorString()).toStdString());
    // The writer keeps its file alive: pictures still being prepared when the build fails finish
    // writing into it before it goes.
    struct Sink {
        explicit Sink(std::shared_ptr<QTemporaryFile> f) : file(std::move(f)), writer(file.get()) {}
        std::shared_ptr<QTemporaryFile> file;
        pdf::ObjectWriter writer;
    };
    auto sink = std::make_shared<Sink>(file);
    std::shared_ptr<pdf::ObjectWriter> writer(sink, &sink->writer);

    const BookShape shape = shapeOf(*book);
    // Every picture is looked up in the cache at once, before the pages are walked: a repeat
    // export places its pictures from what their entries say and copies their data meanwhile.
    auto lookup = std::make_shared<PictureLookup>();
    lookup->pictures = picturesOf(*book);
    if (!lookup->pictures.empty()) {
        QFuture<void> looking = QtConcurrent::map(lookup->pictures, lookUp);
        co_await looking;
        requireUnchanged(*book, shape);
    }
    PdfBookEntry entry {book->title, book->author, book->description, {}};
    std::vector<QList<PdfMediaPart>> pending;
    QList<QFuture<PdfPicture>> inFlight;
    // By index, holding each record: the lists may be changed while we wait for a picture, and
    // that is detected right after each wait, before the next index is used.
    for (std::size_t c = 0; c < shape.size(); ++c) {
        const ChapterPtr chapter = book->chapters[qsizetype(c)];
        PdfChapterEntry chapterEntry {chapter->title, {}};
        for (std::size_t p = 0; p < shape[c].size(); ++p) {
            const PagePtr page = chapter->pages[qsizetype(p)];
            bool waited = false;
            pending.push_back(co_await mediaParts(page, writer, lookup.get(), &inFlight, &waited));
            // Only a wait lets an edit in; comparing after every page would cost the UI thread
            // time quadratic in the book's length.
            if (waited)
                requireUnchanged(*book, shape);
            chapterEntry.pages.append({page->title, page->content, {}});
        }
        entry.chapters.append(std::move(chapterEntry));
    }
    // Pictures take their places in document order as they finish.
    auto unreadable = [](const PdfMediaPart& part) {
        return FileError(QStringLiteral("The picture “%1” could not be read from “%2”.").arg(part.name, part.file).toStdString());
    };
    std::vector<std::function<void()>> laterData;
    std::size_t next = 0;
    for (PdfChapterEntry& chapter : entry.chapters)
        for (PdfPageEntry& page : chapter.pages)
            for (PdfMediaPart& part : pending[next++]) {
                PdfPicture picture;
                if (part.picture.isValid())
                    picture = co_await part.picture;
                if (picture.outcome == PdfPicture::Outcome::Failed)
                    throw unreadable(part);
                if (picture.writeData)
                    laterData.push_back([write = std::move(picture.writeData), failure = unreadable(part), writer] {
                        try {
                            if (!write())
                                throw failure;
                        } catch (...) {
                            writer->fail(std::current_exception());
                        }
                    });
                page.media.append({part.kind, part.name, std::move(picture.image)});
            }
    pending.clear();
    // One worker copies the data of cached pictures while another lays out the pages; the
    // document's end waits for it.
    if (!laterData.empty()) {
        auto copy = [laterData = std::move(laterData)] {
            for (const std::function<void()>& write : laterData)
                write();
        };
        static_cast<void>(QtConcurrent::run(std::move(copy)));
    }
    if (times)
        times->pictures = clock.nsecsElapsed() / 1e6;

    // The job is a named local (GCC 12 destroys a lambda temporary inside a co_await twice), and
    // it reports a failure as a value, so no exception crosses the coroutine boundary.
    struct Outcome {
        QString failure;
        bool pictureFailure = false;  // a picture could not be read again: its own message
        double layout = 0, serialise = 0;
    };
    auto layOut = [entry = std::move(entry), writer, file]() -> Outcome {
        Outcome out;
        try {
            QElapsedTimer phase;
            phase.start();
            const pdf::Document doc = layoutBookDocument(entry);
            out.layout = phase.nsecsElapsed() / 1e6;
            phase.restart();
            doc.save(*writer);
            if (!file->flush())
                throw std::runtime_error("Could not write the PDF: " + file->errorString().toStdString());
            out.serialise = phase.nsecsElapsed() / 1e6;
        } catch (const FileError& e) {
            out.failure = QString::fromUtf8(e.what());
            out.pictureFailure = true;
        } catch (const std::exception& e) {
            out.failure = QString::fromUtf8(e.what());
        }
        PdfPictureCache::standard().trim();
        releaseFreedMemory();
        return out;
    };
    QFuture<Outcome> work = QtConcurrent::run(std::move(layOut));
    Outcome outcome = co_await work;
    if (outcome.pictureFailure)
        throw FileError(outcome.failure.toStdString());
    if (!outcome.failure.isEmpty())
        throw std::runtime_error(QStringLiteral("The PDF could not be made: %1").arg(outcome.failure).toStdString());
    if (times) {
        times->layout = outcome.layout;
        times->serialise = outcome.serialise;
    }
    co_return file;
}

QCoro::Task<std::optional<QString>> PdfExportService::exportBook(BookPtr book)
{
    const std::shared_ptr<QTemporaryFile> built = co_await _build(book);
    const QString source = built->fileName();
    const QString fileName = suggestedFileName(book->title);
    const std::optional<QString> chosen = co_await PlatformSeam::current().chooseSaveFile(
        QStringLiteral("Export To PDF"), fileName, QStringLiteral("pdf"));
    if (chosen) {
        auto write = [source, path = *chosen] { copyWholeFile(source, path, true); };
        QCoro::Task<void> work = runOffThread(std::move(write));
        co_await std::move(work);
    }

    const QString saveLocation = PlumSettings::instance().saveLocation;
    if (!saveLocation.isEmpty()) {
        // Like every copy into the save location: skipped when the folder is gone.
        auto copy = [source, saveLocation, fileName] {
            if (!QFileInfo(saveLocation).isDir())
                return;
            if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String("..")
                || fileName == QLatin1String("."))
                throw FileError(QStringLiteral("Not a plain file name: %1").arg(fileName).toStdString());
            copyWholeFile(source, QDir(saveLocation).filePath(fileName), false);
        };
        QCoro::Task<void> work = runOffThread(std::move(copy));
        co_await std::move(work);
    }

    if (chosen)
        co_return QUrl::fromLocalFile(*chosen).toString(QUrl::FullyEncoded);
    if (!saveLocation.isEmpty())
        co_return saveLocation + QLatin1Char('/') + fileName;
    co_return std::nullopt;
}
} // namespace plumleaf
