// Importing a large media file: time and peak memory of MediaService::pick next to `cp` of the
// same file, and the same import through the page editor (where a long copy shows its progress
// card), each with the UI thread's longest stall. Prints figures; never fails on a time.
//   bench_media_import [size-in-MiB = 1024] [--dense]
// The source is sparse unless --dense is given (then real bytes are written first).
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "screens/page_editor_screen.h"
#include "services/media_service.h"
#include "widgets/plum_progress.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace plumleaf;

namespace {
// Peak resident memory of this process in KiB (VmHWM), after an optional reset of the peak.
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs `task` to its end while a 2 ms timer on the UI thread notes how late it fires; the
// longest lateness is the UI thread's longest stall. `onTick` runs at every tick.
struct Probed {
    double seconds = 0, longestStallMs = 0, stallAtSeconds = 0;
};
template <typename Task>
Probed probeWhile(Task&& task, std::function<void()> onTick = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0, worstAt = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last - 2'000'000 > worst) {
            worst = now - last - 2'000'000;
            worstAt = now;
        }
        last = now;
        if (onTick)
            onTick();
    });
    probe.start();
    auto running = task();
    while (!running.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    return {clock.nsecsElapsed() / 1e9, worst / 1e6, worstAt / 1e9};
}
} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 && args[1].toLongLong() > 0 ? args[1].toLongLong() : 1024;
    const bool dense = args.contains(QStringLiteral("--dense"));

    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/plumleaf-bench-XXXXXX"));
    const QString source = tmp.filePath(QStringLiteral("big video.mp4"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        if (dense) {
            QByteArray chunk(1 << 20, '\0');
            for (int i = 0; i < chunk.size(); ++i)
                chunk[i] = char((i * 2654435761u) >> 24);
            for (qint64 i = 0; i < mib; ++i)
                f.write(chunk);
        } else {
            f.resize(mib << 20);
        }
    }
    const QString docs = tmp.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    auto& platform = test::ScriptedPlatform::install(docs);
    platform.fileAnswers.push_back(PickedFile{QStringLiteral("big video.mp4"), source});

    PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));

    resetPeakRss();
    const long before = peakRssKiB();
    std::optional<MediaItem> item;
    const Probed pick = probeWhile([&]() -> QCoro::Task<void> { item = co_await MediaService::pick(QStringLiteral("video")); });
    const long after = peakRssKiB();
    if (!item || QFileInfo(item->path).size() != (mib << 20)) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    QFile::remove(item->path);

    // The same file added to a page on screen, with the real clock: the card shows after 0.5 s.
    auto page = std::make_shared<PageModel>(QStringLiteral("Page"), QString());
    auto book = test::makeBook(QStringLiteral("Book"));
    book->chapters.append(std::make_shared<Chapter>(QStringLiteral("One"), QList<PagePtr>{page}));
    test::freshLibrary({book});
    PageEditorScreen screen(page, true);
    screen.resize(1280, 720);
    screen.show();
    screen.grab();  // the screen's first layout and paint are not the copy's
    QCoreApplication::processEvents();
    platform.fileAnswers.push_back(PickedFile{QStringLiteral("big video.mp4"), source});
    bool cardSeen = false;
    double cardAt = 0;
    int lastPercent = -1, percentSteps = 0;
    QElapsedTimer sinceAdd;
    sinceAdd.start();
    const Probed editor = probeWhile([&] { return screen.addMedia(QStringLiteral("video")); }, [&] {
        PlumProgress* progress = screen.copyProgress();
        if (!progress || !progress->cardShown())
            return;
        if (!cardSeen)
            cardAt = sinceAdd.nsecsElapsed() / 1e9;
        cardSeen = true;
        if (progress->bar()->value() != lastPercent) {
            lastPercent = progress->bar()->value();
            ++percentSteps;
        }
    });
    const bool added = page->media.size() == 1 && QFileInfo(page->media[0].path).size() == (mib << 20);
    if (added)
        QFile::remove(page->media[0].path);

    QElapsedTimer timer;
    timer.start();
    const int cp = QProcess::execute(QStringLiteral("cp"), {source, tmp.filePath(QStringLiteral("cp copy.mp4"))});
    const double cpSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("media import of %lld MiB (%s source)\n", static_cast<long long>(mib), dense ? "dense" : "sparse");
    std::printf("  MediaService::pick : %7.3f s, longest UI stall %6.1f ms (at %.2f s), peak RSS %ld -> %ld KiB (growth %ld KiB)\n",
        pick.seconds, pick.longestStallMs, pick.stallAtSeconds, before, after, after - before);
    std::printf("  page editor add    : %7.3f s, longest UI stall %6.1f ms (at %.2f s), progress card %s at %.2f s, %d percent updates seen%s\n",
        editor.seconds, editor.longestStallMs, editor.stallAtSeconds, cardSeen ? "shown" : "not shown", cardAt, percentSteps,
        added ? "" : " (NOT ADDED)");
    std::printf("  cp                 : %7.3f s%s\n", cpSeconds, cp == 0 ? "" : " (cp failed)");
    LibraryDocument::instance().resetForTesting();
    PlatformSeam::install(nullptr);
    PreferencesStore::closeForTesting();
    return 0;
}
