// Export speed and memory on a reference book made here: 300 pages of text in 10 chapters, 50
// JPEG and 25 PNG pictures of about 1200 px (15 plain RGB PNGs, 10 with transparency), and on a
// book three times its size. Also the UI thread's longest stall while an export, the import of a
// 1 GiB video and the save of a 20 MB library run.
//   bench_pdf_export [output.pdf]
// Prints figures and their ratios to the floor measured in the same run; never fails on a time.
#include "pdf/pdf_deflate.h"
#include "scripted_platform.h"
#include "services/book_service.h"
#include "services/media_service.h"
#include "services/pdf_export_service.h"
#include "services/pdf_picture_cache.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace plumleaf;

namespace {

// A photo-like picture: soft gradients, shapes and grain, so compressors get realistic work.
QImage picture(int seed, int w, int h, bool alpha)
{
    // The fixed seed gives the same picture on every run of a build, so figures from different
    // runs compare. Adding or removing a draw from rng changes everything drawn after it.
    QRandomGenerator rng {quint32(seed)};
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // With alpha, the corners the big ellipse leaves bare stay transparent unless a later shape
    // covers them; without alpha, the gradient covers this fill completely.
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 160, 120));
    if (alpha)
        p.setBrush(sky), p.setPen(Qt::NoPen), p.drawEllipse(QRectF(0, 0, w, h));
    else
        p.fillRect(image.rect(), sky);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(255)), int(rng.bounded(255)), 120));
        p.setPen(Qt::NoPen);
        // Radii scale with the picture: at 1200 x 800 they run from 10 to 209 across and from 10
        // to 142 down.
        p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h)), rng.bounded(w / 6) + 10, rng.bounded(h / 6) + 10);
    }
    // The painter has to let go of the image before its pixels are written directly below.
    p.end();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One offset from -12 to 11 goes to all three channels, so the grain changes
            // brightness and hardly the hue. Alpha is kept, and the clamp stops dark or bright
            // pixels from wrapping round.
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = row[x];
            row[x] = qRgba(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) + n, 0, 255), qAlpha(c));
        }
    }
    return image;
}

QString pageText(int n)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("“Once upon a time,” said the plum tree to page %1, ‘the wind carried every leaf — even the small ones — far over the hills…’ ")
                    .arg(n);
    return text + QStringLiteral("\n\nThe end of page %1.").arg(n);
}

// Builds 10 * times chapters of 30 pages. serial runs on across chapters, so page titles, page
// text and picture choice don't restart with each chapter.
BookPtr referenceBook(const QStringList& pictures, int times)
{
    auto book = std::make_shared<Book>(QStringLiteral("The Reference Book"), QStringLiteral("A book with every kind of page."),
        QStringLiteral("Bench Mark"));
    int serial = 0;
    for (int c = 0; c < 10 * times; ++c) {
        auto chapter = std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(c + 1));
        for (int p = 0; p < 30; ++p, ++serial) {
            auto page = std::make_shared<PageModel>(QStringLiteral("Page %1").arg(serial + 1), pageText(serial + 1));
            // Every fourth page takes the next picture: 75 pictures land on pages 0, 4, ... 296 of
            // 300, and 225 on pages 0 to 896 of 900. A shorter list leaves the later pages without
            // pictures.
            if (serial % 4 == 0 && serial / 4 < pictures.size()) {
                const QString path = pictures[serial / 4];
                page->media.append({QString::number(serial), QStringLiteral("image"), path, path.section('/', -1)});
            }
            chapter->pages.append(page);
        }
        book->chapters.append(chapter);
    }
    return book;
}

// Copying a Book copies only the pointers to its chapters, and likewise for a chapter's pages.
// Each level is therefore cloned before its media is cleared; otherwise the book passed in would
// lose its pictures too.
BookPtr withoutMedia(const BookPtr& book)
{
    auto copy = std::make_shared<Book>(*book);
    for (ChapterPtr& chapter : copy->chapters) {
        chapter = std::make_shared<Chapter>(*chapter);
        for (PagePtr& page : chapter->pages) {
            page = std::make_shared<PageModel>(*page);
            page->media.clear();
        }
    }
    return copy;
}

// Returns the number after the first line that starts with key, or -1 when the file or the line is
// not there. The key includes the colon: for "VmRSS:   51200 kB" the rest of the line is parsed,
// stol skips the blanks and stops at the unit, giving 51200.
long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

void resetPeak()
{
    // On Linux, writing 5 here sets the VmHWM mark back to the present resident size, so a later
    // reading covers only what ran since. The temporary stream flushes and closes at the end of
    // this statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long restingKb()
{
#ifdef __GLIBC__
    // Hands freed heap pages back to the system first, so that the figure shows memory still held
    // and not what the allocator keeps for reuse.
    malloc_trim(0);
#endif
    return statusKb("VmRSS:");
}

struct Run {
    double ms = 0;
    PdfBuildTimes phases;
    qint64 bytes = 0;
};

// Builds the PDF straight through _build, with no save dialog, and waits for it. Reading the size
// and making the copy come after the clock is read, so neither counts in ms.
Run timeBuild(const BookPtr& book, const QString& copyTo = {})
{
    QElapsedTimer timer;
    timer.start();
    Run run;
    const std::shared_ptr<QTemporaryFile> file = QCoro::waitFor(PdfExportService::_build(book, &run.phases));
    run.ms = timer.nsecsElapsed() / 1e6;
    run.bytes = file->size();
    if (!copyTo.isEmpty()) {
        // QFile::copy refuses to overwrite, so a PDF left by an earlier run has to go first. The
        // copy must be made while file is alive, because a QTemporaryFile removes itself when
        // destroyed.
        QFile::remove(copyTo);
        QFile::copy(file->fileName(), copyTo);
    }
    return run;
}

void clearPictureCache() { QDir(PdfPictureCache::standard().folder()).removeRecursively(); }

// The least an export with pictures must do beyond the text: read every picture file once and
// compress, on both cores, the samples of the pictures that cannot be passed through (those with
// transparency; their samples are decoded beforehand, outside the time).
double pictureFloorMs(const QStringList& files)
{
    std::vector<QByteArray> samples;
    for (const QString& path : files) {
        QImage image(path);
        if (!image.hasAlphaChannel())
            continue;
        // RGB888 rows are padded to 4 bytes; at 1200 px a row is exactly 3600 bytes, so
        // sizeInBytes() counts samples only.
        image.convertTo(QImage::Format_RGB888);
        // QByteArray copies the bytes, which lets the image go at the end of this pass.
        samples.emplace_back(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        samples.emplace_back(QByteArray(image.width() * image.height(), char(0xFF)));  // the alpha plane
    }
    QElapsedTimer timer;
    timer.start();
    qint64 read = 0;
    for (const QString& path : files) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        read += file.readAll().size();
    }
    // Shared counter that hands each buffer to exactly one thread. The reference pictures give 20
    // buffers, two for each of the 10 with transparency, and a thread stops when it draws an index
    // past the end.
    std::atomic<std::size_t> next {0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < samples.size();)
            pdf::deflateBytes(samples[i], 1);
    };
    std::thread other(work);
    work();
    // Both threads must be done before the clock is read, and before samples and next, which the
    // other thread uses by reference, go out of scope.
    other.join();
    (void)read;
    return timer.nsecsElapsed() / 1e6;
}

// The longest time the UI thread's 2 ms timer fired late while `task` ran.
template <typename Task>
double longestStallMs(Task&& task)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The gap since the last tick less the 2 ms interval: ticks 62 ms apart count as a 60 ms
        // stall. Early ticks give a negative value, which max drops.
        worst = std::max(worst, now - last - 2'000'000);
        last = now;
    });
    probe.start();
    // waitFor turns the event loop on this thread, so the probe can tick whenever the task isn't
    // holding the thread.
    QCoro::waitFor(task());
    probe.stop();
    return worst / 1e6;
}

// Adds pages until their JSON reaches targetBytes. All three loops test the size, so filling stops
// right after the page that crosses the target, and the last chapter and book may be short. Titles
// and other fields of books and chapters aren't counted.
QList<BookPtr> library(qsizetype targetBytes)
{
    const QString prose = QStringLiteral("Under the plum tree the old fox told the children “one more story”, and so it began. ");
    QList<BookPtr> books;
    qsizetype size = 2;
    for (int b = 0; size < targetBytes; ++b) {
        auto book = std::make_shared<Book>(QStringLiteral("Book %1").arg(b), QStringLiteral("A story book"), QStringLiteral("Zoë"));
        for (int c = 0; c < 10 && size < targetBytes; ++c) {
            auto chapter = std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(c));
            for (int p = 0; p < 20 && size < targetBytes; ++p) {
                auto page = std::make_shared<PageModel>(QStringLiteral("Page %1").arg(p), prose.repeated(20));
                size += qsizetype(page->toJson().dump().size()) + 1;
                chapter->pages.append(page);
            }
            book->chapters.append(chapter);
        }
        books.append(book);
    }
    return books;
}
} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("making the reference pictures...\n");
    std::fflush(stdout);
    QStringList pictures, tripled;
    for (int i = 0; i < 75; ++i) {
        const bool jpeg = i % 3 != 2;  // 50 JPEG, 25 PNG
        // i / 3 numbers the PNGs 0 to 24, and the last two of every five get alpha. For i = 11, 11
        // % 3 is 2 (PNG) and 11 / 3 is 3, so it has transparency; i = 2 gives 0 and stays opaque.
        const bool alpha = !jpeg && (i / 3) % 5 >= 3;  // 10 of the PNGs have transparency
        const QString path = dir.filePath(QStringLiteral("picture-%1.%2").arg(i).arg(jpeg ? "jpg" : "png"));
        picture(i, 1200, 800 + (i % 5) * 100, alpha).save(path, jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
        pictures << path;
    }
    // Gives the triple book 225 separate files, such as copy0-picture-4.jpg, although each set
    // repeats the same 75 contents.
    for (int copy = 0; copy < 3; ++copy)
        for (const QString& path : pictures) {
            const QString name = dir.filePath(QStringLiteral("copy%1-").arg(copy) + path.section('/', -1));
            QFile::copy(path, name);
            tripled << name;
        }
    const BookPtr full = referenceBook(pictures, 1);
    const BookPtr big = referenceBook(tripled, 3);
    const BookPtr text = withoutMedia(full);

    std::printf("worker threads: %d\n", QThreadPool::globalInstance()->maxThreadCount());
    timeBuild(text);  // warm-up
    Run textRun;
    // A start value that any real run beats. The whole Run is kept, so the phases printed later
    // belong to the same run as the best time.
    textRun.ms = 1e9;
    for (int i = 0; i < 5; ++i)
        if (const Run r = timeBuild(text); r.ms < textRun.ms)
            textRun = r;
    const double textMs = textRun.ms;
    std::printf("text only, 300 pages:        %8.1f ms (best of 5)\n", textMs);

    double floorMs = 1e9;
    for (int i = 0; i < 3; ++i)
        floorMs = std::min(floorMs, pictureFloorMs(pictures));
    // The text time is part of the floor, since an export with pictures has to lay out the text as
    // well.
    floorMs += textMs;
    std::printf("floor with pictures:         %8.1f ms (text only + read every file + deflate the rest on 2 cores)\n", floorMs);

    const long resting = restingKb();
    clearPictureCache();
    resetPeak();
    const Run first = timeBuild(full, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    // Read before the repeat exports, which could push the mark higher.
    const long peak = statusKb("VmHWM:");
    const long after = restingKb();
    Run repeat;
    repeat.ms = 1e9;
    // The cache isn't cleared between these runs, so they can use what the first export left
    // there.
    for (int i = 0; i < 3; ++i)
        if (const Run r = timeBuild(full); r.ms < repeat.ms)
            repeat = r;
    auto phases = [](const char* what, const Run& r) {
        std::printf("  %-26s pictures %7.1f ms, layout %6.1f ms, serialise %6.1f ms\n", what, r.phases.pictures, r.phases.layout,
            r.phases.serialise);
    };
    std::printf("first export, 75 pictures:   %8.1f ms = %.2fx floor   (%lld bytes)\n", first.ms, first.ms / floorMs, (long long)first.bytes);
    std::printf("repeat export (cached):      %8.1f ms = %.2fx text only (best of 3)\n", repeat.ms, repeat.ms / textMs);
    phases("text only:", textRun);
    phases("first:", first);
    phases("repeat:", repeat);

    clearPictureCache();
    resetPeak();
    const long restingBig = restingKb();
    const Run bigRun = timeBuild(big);
    const long peakBig = statusKb("VmHWM:");
    const long afterBig = restingKb();
    std::printf("book x3 (900 pages, 225 pictures): first export %8.1f ms\n", bigRun.ms);
    phases("x3 first:", bigRun);
    std::printf("peak RSS, reference book:    %5ld MB = resting %ld MB + %ld MB; after the export %ld MB\n", peak / 1024, resting / 1024,
        (peak - resting) / 1024, after / 1024);
    // The ratio compares whole peaks, resting memory included: peaks of 200 MB and 260 MB print
    // 1.30, whatever the growth above resting was.
    std::printf("peak RSS, book x3:           %5ld MB = resting %ld MB + %ld MB; after the export %ld MB (x3 / x1 peak: %.2f)\n",
        peakBig / 1024, restingBig / 1024, (peakBig - restingBig) / 1024, afterBig / 1024, double(peakBig) / double(peak));

    // The UI thread's longest stall while the heavy operations of the app run.
    const QString docs = dir.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    auto& platform = test::ScriptedPlatform::install(docs);
    PreferencesStore::setDatabasePathForTesting(dir.filePath(QStringLiteral("prefs.sqlite3")));
    PlumSettings::instance().resetForTesting();
    clearPictureCache();
    // The answer is queued before the export starts, as nobody is there to choose a file.
    platform.saveAnswers.push_back(dir.filePath(QStringLiteral("exported.pdf")));
    const double exportStall = longestStallMs([&] { return PdfExportService::exportBook(full); });
    const QString video = dir.filePath(QStringLiteral("big video.mp4"));
    {
        QFile f(video);
        f.open(QIODevice::WriteOnly);
        // Sets the length to 1,073,741,824 bytes without writing any data. The enclosing block
        // closes the file before it is picked.
        f.resize(qint64(1) << 30);
    }
    platform.fileAnswers.push_back(PickedFile {QStringLiteral("big video.mp4"), video});
    const double importStall = longestStallMs([] { return MediaService::pick(QStringLiteral("video")); });
    BookService::books() = library(20 * 1024 * 1024);
    QCoro::waitFor(BookService::save());  // warm-up: creates the database and folders
    const double saveStall = longestStallMs([] { return BookService::save(); });
    std::printf("longest UI stall: export %.1f ms, 1 GiB video import %.1f ms, 20 MB library save %.1f ms (goal < 50 ms)\n", exportStall,
        importStall, saveStall);
    PlatformSeam::install(nullptr);

    return 0;
}
