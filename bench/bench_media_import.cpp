// Importing a large media file: time and peak memory of MediaService::pick next to `cp` of the
// same file. Prints figures; never fails on a time.
//   bench_media_import [size-in-MiB = 1024] [--dense]
// The source is sparse unless --dense is given (then real bytes are written first).
#include "scripted_platform.h"
#include "services/media_service.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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

    resetPeakRss();
    const long before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    const std::optional<MediaItem> item = QCoro::waitFor(MediaService::pick(QStringLiteral("video")));
    const double pickSeconds = timer.nsecsElapsed() / 1e9;
    const long after = peakRssKiB();
    if (!item || QFileInfo(item->path).size() != (mib << 20)) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    QFile::remove(item->path);

    timer.restart();
    const int cp = QProcess::execute(QStringLiteral("cp"), {source, tmp.filePath(QStringLiteral("cp copy.mp4"))});
    const double cpSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("media import of %lld MiB (%s source)\n", static_cast<long long>(mib), dense ? "dense" : "sparse");
    std::printf("  MediaService::pick : %7.3f s, peak RSS %ld -> %ld KiB (growth %ld KiB)\n", pickSeconds, before, after, after - before);
    std::printf("  cp                 : %7.3f s%s\n", cpSeconds, cp == 0 ? "" : " (cp failed)");
    return 0;
}
