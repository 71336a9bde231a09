// Load and save of a generated 5 MB and 20 MB library through the real services, next to the
// floor (the same bytes written and fsync'd three times), and how long the UI thread is kept busy
// during one save. Each timed save follows an edit of one page, as a writer's saves do. Prints figures; never fails on time.
#include "scripted_platform.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

using namespace plumleaf;

namespace {
QList<BookPtr> generate(qsizetype targetBytes)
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
                page->media.append(MediaItem{QStringLiteral("1714500000000000"), QStringLiteral("image"),
                                             QStringLiteral("/home/zoe/Documents/plumleaf_media/1714500000000000.png"),
                                             QStringLiteral("fox.png")});
                size += qsizetype(page->toJson().dump().size()) + 1;
                chapter->pages.append(page);
            }
            book->chapters.append(chapter);
        }
        books.append(book);
    }
    return books;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Writes bytes to three files with an fsync each: the least any save of this text must do.
double floorMs(const QString& folder, const QByteArray& bytes)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i) {
        QFile f(folder + QStringLiteral("/floor%1.json").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.flush();
        ::fsync(f.handle());
    }
    return ms(t);
}

struct UiBusy {
    double syncPart = 0;  // from the call until save() first yields (copying the record tree)
    double longestGap = 0;  // longest stretch the event loop could not run a 1 ms timer afterwards
};

UiBusy measureSave()
{
    UiBusy busy;
    QElapsedTimer since;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        busy.longestGap = std::max(busy.longestGap, ms(since));
        since.restart();
    });
    QElapsedTimer call;
    call.start();
    auto task = BookService::save();
    busy.syncPart = ms(call);
    since.start();
    ticker.start();
    const SaveReport report = QCoro::waitFor(task);
    ticker.stop();
    EXPECT_TRUE(report.ok());
    return busy;
}
} // namespace

TEST(BenchLibraryStore, LoadAndSave)
{
    for (const qsizetype mb : {5, 20}) {
        QTemporaryDir tmp;
        const QString docs = tmp.filePath(QStringLiteral("docs"));
        const QString usb = tmp.filePath(QStringLiteral("usb"));
        QDir().mkpath(docs);
        QDir().mkpath(usb);
        test::ScriptedPlatform::install(docs);
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        PlumSettings::instance().resetForTesting();
        PlumSettings::instance().saveLocation = usb;

        BookService::books() = generate(mb * 1024 * 1024);
        QElapsedTimer t;
        t.start();
        const std::string text = encodeLibrary(BookService::books());
        const double encodeMs = ms(t);
        const QByteArray bytes = QByteArray::fromStdString(text);

        QCoro::waitFor(BookService::save());  // warm-up: creates the database and folders
        const int runs = 3;
        // A writer's save: one page changed since the last one, so every copy is written.
        double saveTotal = 0, floorTotal = 0;
        UiBusy worst;
        PageModel& edited = *BookService::books()[0]->chapters[0]->pages[0];
        for (int i = 0; i < runs; ++i) {
            edited.content += QStringLiteral(" And then?");
            t.restart();
            const UiBusy busy = measureSave();
            saveTotal += ms(t);
            worst.syncPart = std::max(worst.syncPart, busy.syncPart);
            worst.longestGap = std::max(worst.longestGap, busy.longestGap);
            floorTotal += floorMs(tmp.path(), bytes);
        }
        // Saving again with nothing changed: the copies already hold the text.
        double unchangedTotal = 0;
        for (int i = 0; i < runs; ++i) {
            t.restart();
            measureSave();
            unchangedTotal += ms(t);
        }
        const std::string saved = encodeLibrary(BookService::books());

        double loadTotal = 0;
        for (int i = 0; i < runs; ++i) {
            BookService::books().clear();
            t.restart();
            QCoro::waitFor(BookService::load());
            loadTotal += ms(t);
        }
        EXPECT_EQ(encodeLibrary(BookService::books()), saved);

        // The load's own floor: one bare parse of the text into a document.
        double parseTotal = 0;
        for (int i = 0; i < runs; ++i) {
            t.restart();
            const Json parsed = Json::parse(saved);
            parseTotal += ms(t);
            EXPECT_TRUE(parsed.is_array());
        }

        std::printf("library %5.1f MB (%lld books): save %7.1f ms (floor %6.1f ms = 3 writes + fsync), load %7.1f ms, "
                    "encode %6.1f ms\n",
                    double(bytes.size()) / (1024 * 1024), qlonglong(BookService::books().size()), saveTotal / runs,
                    floorTotal / runs, loadTotal / runs, encodeMs);
        std::printf("   save / floor %.2fx, load / bare parse %.2fx (parse %.1f ms); save with nothing changed %.1f ms\n",
                    saveTotal / floorTotal, loadTotal / parseTotal, parseTotal / runs, unchangedTotal / runs);
        std::printf("   UI thread during one save: %6.1f ms before the first wait (snapshot), longest block after %5.1f ms\n",
                    worst.syncPart, worst.longestGap);
        PreferencesStore::closeForTesting();
    }
    PlatformSeam::install(nullptr);
}
