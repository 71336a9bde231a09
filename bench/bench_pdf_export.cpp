// Export speed on a reference book made here: 300 pages of text in 10 chapters, 50 JPEG and
// 25 PNG pictures of about 1200 px (15 plain RGB PNGs, 10 with transparency).
//   bench_pdf_export [output.pdf]
// Prints the text-only and the full _build times and the peak memory of the full build.
#include "services/pdf_export_service.h"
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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace plumleaf;

namespace {

// A photo-like picture: soft gradients, shapes and grain, so compressors get realistic work.
QImage picture(int seed, int w, int h, bool alpha)
{
    QRandomGenerator rng {quint32(seed)};
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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
        p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h)), rng.bounded(w / 6) + 10, rng.bounded(h / 6) + 10);
    }
    p.end();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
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

BookPtr referenceBook(const QStringList& pictures)
{
    auto book = std::make_shared<Book>(QStringLiteral("The Reference Book"), QStringLiteral("A book with every kind of page."),
        QStringLiteral("Bench Mark"));
    int serial = 0;
    for (int c = 0; c < 10; ++c) {
        auto chapter = std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(c + 1));
        for (int p = 0; p < 30; ++p, ++serial) {
            auto page = std::make_shared<PageModel>(QStringLiteral("Page %1").arg(serial + 1), pageText(serial + 1));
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
    std::ofstream("/proc/self/clear_refs") << "5";
}

double timeBuild(const BookPtr& book, QByteArray* out = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<QTemporaryFile> file = QCoro::waitFor(PdfExportService::_build(book));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (out) {
        QFile in(file->fileName());
        in.open(QIODevice::ReadOnly);
        *out = in.readAll();
    }
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("making the reference pictures...\n");
    std::fflush(stdout);
    QStringList pictures;
    for (int i = 0; i < 75; ++i) {
        const bool jpeg = i % 3 != 2;  // 50 JPEG, 25 PNG
        const bool alpha = !jpeg && (i / 3) % 5 >= 3;  // 10 of the PNGs have transparency
        const QString path = dir.filePath(QStringLiteral("picture-%1.%2").arg(i).arg(jpeg ? "jpg" : "png"));
        picture(i, 1200, 800 + (i % 5) * 100, alpha).save(path, jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
        pictures << path;
    }
    const BookPtr full = referenceBook(pictures);
    const BookPtr text = withoutMedia(full);

    std::printf("worker threads: %d\n", QThreadPool::globalInstance()->maxThreadCount());
    QByteArray textPdf;
    timeBuild(text, &textPdf);  // warm up
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, timeBuild(text, &textPdf));
    std::printf("text only, 300 pages:  best of 5 %8.1f ms  (%lld bytes)\n", best, (long long)textPdf.size());

    QByteArray fullPdf;
    resetPeak();
    const long before = statusKb("VmRSS:");
    const double first = timeBuild(full, &fullPdf);
    const long peak = statusKb("VmHWM:");
    const double second = timeBuild(full, &fullPdf);
    std::printf("with 75 pictures:      %8.1f ms, again %8.1f ms  (%lld bytes)\n", first, second, (long long)fullPdf.size());
    std::printf("peak RSS during the full build: %ld MB (%ld MB before it)\n", peak / 1024, before / 1024);

    if (argc > 1) {
        QFile out(QString::fromLocal8Bit(argv[1]));
        if (out.open(QIODevice::WriteOnly))
            out.write(fullPdf);
    }
    return 0;
}
