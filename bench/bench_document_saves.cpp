// How the library document turns edits into writes: the time from an edit of a page's text
// until it is stored (preferences store and both library copies), and how many library writes a
// burst of 50 edits costs, for edits made in one go, one per event-loop turn, and one every 10 ms.
// Prints figures; never fails on time.
#include "document/library_document.h"
#include "scripted_platform.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace plumleaf;

namespace {
// About `pages` pages of 1.7 kB of text each, 20 to a chapter, 10 chapters to a book.
void fill(LibraryDocument& doc, int pages)
{
    const QString prose = QStringLiteral("Under the plum tree the old fox told the children one more story. ").repeated(25);
    BookPtr book;
    ChapterPtr chapter;
    for (int p = 0; p < pages; ++p) {
        if (p % 200 == 0)
            book = doc.createBook(QStringLiteral("Book %1").arg(p / 200), {}, QStringLiteral("Zoe"));
        if (p % 20 == 0)
            chapter = doc.createChapter(book, QStringLiteral("Chapter %1").arg(p / 20));
        doc.setPageText(doc.createPage(chapter, QStringLiteral("Page %1").arg(p)), prose);
    }
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QCoro::Task<void> editsEvery(LibraryDocument& doc, PagePtr page, int count, int intervalMs)
{
    for (int i = 0; i < count; ++i) {
        doc.setPageText(page, page->content + QLatin1Char('x'));
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(intervalMs);
        co_await timer;
    }
}
} // namespace

TEST(BenchDocumentSaves, LatencyAndWritesPerBurst)
{
    for (const int pages : {100, 3000}) {
        QTemporaryDir tmp;
        const QString docs = tmp.filePath(QStringLiteral("docs"));
        const QString usb = tmp.filePath(QStringLiteral("usb"));
        QDir().mkpath(docs);
        QDir().mkpath(usb);
        test::ScriptedPlatform::install(docs);
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        PlumSettings::instance().resetForTesting();
        PlumSettings::instance().saveLocation = usb;
        LibraryDocument& doc = LibraryDocument::instance();
        doc.resetForTesting();
        fill(doc, pages);
        ASSERT_TRUE(QCoro::waitFor(doc.flush()).ok());
        const qsizetype bytes = qsizetype(encodeLibrary(doc.books()).size());
        const PagePtr page = doc.books()[0]->chapters[0]->pages[0];

        // One keystroke's worth of change, committed, until stored everywhere.
        std::vector<double> latency;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer t;
            t.start();
            doc.setPageText(page, page->content + QLatin1Char('y'));
            EXPECT_TRUE(QCoro::waitFor(doc.flush()).ok());
            latency.push_back(ms(t));
        }
        std::sort(latency.begin(), latency.end());

        int start = doc.saveCount();
        for (int i = 0; i < 50; ++i)
            doc.setPageText(page, page->content + QLatin1Char('z'));
        QCoro::waitFor(doc.flush());
        const int together = doc.saveCount() - start;

        start = doc.saveCount();
        for (int i = 0; i < 50; ++i) {
            doc.setPageText(page, page->content + QLatin1Char('w'));
            QCoreApplication::processEvents();
        }
        QCoro::waitFor(doc.flush());
        const int perTurn = doc.saveCount() - start;

        start = doc.saveCount();
        QCoro::waitFor(editsEvery(doc, page, 50, 10));
        QCoro::waitFor(doc.flush());
        const int every10 = doc.saveCount() - start;

        std::printf("library %6.2f MB (%d pages): edit-to-stored median %6.1f ms, max %6.1f ms; "
                    "writes per 50 edits: %d at once, %d one per turn, %d one per 10 ms\n",
                    double(bytes) / (1024 * 1024), pages, latency[latency.size() / 2], latency.back(), together,
                    perTurn, every10);
        doc.resetForTesting();
        PreferencesStore::closeForTesting();
    }
    PlatformSeam::install(nullptr);
}
