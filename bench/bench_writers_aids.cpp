// What the word counts and "Find in Book" cost. Word count: a page of 50,000 characters counted
// whole (as the page editor does on each change), in paragraphs and as one paragraph, and the
// UI-thread time of a keystroke in the editor on such a page. Find in Book: a book of 400 pages
// of about 2,000 characters each, searched as a sentence is typed into the real screen (each
// keystroke: search, summary, the first rows made), the first keystroke (which folds every page
// once) apart, and the search alone for a few kinds of query.
// Prints figures (with BENCH_VERBOSE=1 also every keystroke of the typing); never fails on time.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/find_in_book_screen.h"
#include "screens/page_editor_screen.h"
#include "services/text_search.h"
#include "services/word_count.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
double ms(qint64 ns) { return double(ns) / 1e6; }
// CPU time of the calling (UI) thread: what the work itself costs, whatever else the machine does.
qint64 threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Stats {
    double median, p95, max;
};
Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[qsizetype(v.size() * 0.95)], v.last()};
}

// Prose of `size` characters; paragraphs of ~500 characters when `paragraphs`. `seed` varies it.
QString prose(int size, bool paragraphs, int seed = 0)
{
    const QStringList words = QStringLiteral(
        "the old fox told the children one more story under the plum tree while the lantern "
        "swayed and a wind from the harbour carried the smell of salt and tar across the "
        "garden where the grey cat slept beside a basket of apples mended nets and a bucket "
        "of tiny crabs that the twins had caught at dawn Crème brûlée l’été d’un café")
                                  .split(QLatin1Char(' '));
    QString text;
    int n = seed * 31, inParagraph = 0;
    while (text.size() < size) {
        const QString& w = words[(n * 7 + n / 13) % words.size()];
        text += w;
        inParagraph += int(w.size()) + 1;
        ++n;
        if (paragraphs && inParagraph > 500) {
            text += QStringLiteral(".\n");
            inParagraph = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(size);
    return text;
}

// 20 chapters of 20 pages; one page near the end holds the sentence looked for.
BookPtr book400(const QString& sentence)
{
    auto book = makeBook(QStringLiteral("Orchard Tales"));
    for (int c = 0; c < 20; ++c) {
        auto chapter = std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(c + 1));
        for (int p = 0; p < 20; ++p) {
            QString text = prose(2000, true, c * 20 + p);
            if (c == 18 && p == 7)
                text.insert(1000, sentence + QLatin1Char(' '));
            chapter->pages.append(std::make_shared<PageModel>(QStringLiteral("Page %1").arg(p + 1), text));
        }
        book->chapters.append(chapter);
    }
    return book;
}

template <typename F>
Stats timed(int runs, F work)
{
    QList<double> v;
    for (int i = 0; i < runs; ++i) {
        const qint64 c0 = threadNs();
        work();
        v << ms(threadNs() - c0);
    }
    return stats(v);
}
} // namespace

TEST(BenchWritersAids, WordCountOfA50000CharacterPage)
{
    std::printf("word count, page of 50,000 characters (UI-thread CPU; ms)\n");
    for (const bool paragraphs : {true, false}) {
        const QString text = prose(50000, paragraphs);
        int words = 0;
        const Stats w = timed(30, [&] { words = countWords(text); });
        const Stats c = timed(30, [&] { countCharacters(text); });
        const Stats both = timed(30, [&] { countText(text); });
        std::printf("  %-16s %5d words   words median %6.2f p95 %6.2f | characters median %6.2f p95 %6.2f | both median "
                    "%6.2f p95 %6.2f\n",
                    paragraphs ? "~100 paragraphs" : "one paragraph", words, w.median, w.p95, c.median, c.p95,
                    both.median, both.p95);
    }

    // A keystroke in the editor on such a page: the editor's own work and the recount together.
    QTemporaryDir tmp;
    PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
    ScriptedPlatform::install(tmp.filePath(QStringLiteral("docs")));
    PlumSettings::instance().spellLanguage = QString();  // the count alone, not the spelling
    auto page = std::make_shared<PageModel>(QStringLiteral("Long"), prose(50000, true));
    auto book = makeBook(QStringLiteral("B"));
    book->chapters.append(std::make_shared<Chapter>(QStringLiteral("C"), QList<PagePtr>{page}));
    freshLibrary({book});
    {
        PageEditorScreen screen(page, true);
        screen.resize(1376, 768);
        screen.show();
        QApplication::processEvents();
        QTextEdit* writing = screen.writing();
        writing->setFocus();
        QTextCursor cursor = writing->textCursor();
        cursor.setPosition(25000);
        writing->setTextCursor(cursor);
        QList<double> keys;
        for (const QChar ch : QStringLiteral(" and then the little boat sailed home")) {
            const qint64 c0 = threadNs();
            QTest::sendKeyEvent(QTest::Click, writing, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QApplication::processEvents();
            keys << ms(threadNs() - c0);
        }
        const Stats k = stats(keys);
        std::printf("  editor keystroke, ~100 paragraphs, spelling off: median %6.2f p95 %6.2f (counts shown: %s)\n",
                    k.median, k.p95, qPrintable(screen.countsLine()->text()));
    }
    QCoro::waitFor(LibraryDocument::instance().flush());
    PlatformSeam::install(nullptr);
    PreferencesStore::closeForTesting();
}

TEST(BenchWritersAids, FindInA400PageBookAsTheUserTypes)
{
    const QString sentence = QStringLiteral("The heron waited by the frozen mill");
    const BookPtr book = book400(sentence);
    qsizetype chars = 0;
    for (const ChapterPtr& c : book->chapters)
        for (const PagePtr& p : c->pages)
            chars += p->content.size();
    freshLibrary({book});
    std::printf("find in book, 400 pages, %lld characters (UI-thread CPU; ms)\n", static_cast<long long>(chars));

    // The service alone.
    std::optional<BookTextIndex> index;
    const Stats build = timed(5, [&] { index.emplace(*book); });
    std::printf("  folding every page once: median %6.2f max %6.2f\n", build.median, build.max);
    for (const QString& query : {QStringLiteral("e"), QStringLiteral("the"), QStringLiteral("creme"),
                                 QStringLiteral("L'ETE"), sentence, QStringLiteral("no such words here")}) {
        qsizetype found = 0;
        const Stats s = timed(20, [&] { found = index->find(query).size(); });
        std::printf("  search %-38s %6lld places   median %6.2f p95 %6.2f\n",
                    qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), static_cast<long long>(found), s.median, s.p95);
    }

    // The screen, typed into key by key: search, summary and the first rows of each keystroke.
    for (int round = 0; round < 3; ++round) {
        FindInBookScreen screen(book, false);
        screen.resize(1376, 768);
        screen.show();
        QApplication::processEvents();
        QLineEdit* field = screen.searchField()->lineEdit();
        field->setFocus();
        QList<double> keys;
        for (const QChar ch : sentence.toLower()) {
            const qint64 c0 = threadNs();
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QApplication::processEvents();
            keys << ms(threadNs() - c0);
        }
        if (std::getenv("BENCH_VERBOSE")) {
            for (double k : keys)
                std::printf(" %.1f", k);
            std::printf("\n");
        }
        const double first = keys.takeFirst();
        const Stats k = stats(keys);
        std::printf("  typing \"%s\" (round %d): first key %6.2f, then median %6.2f p95 %6.2f max %6.2f; %s\n",
                    qPrintable(sentence.toLower()), round + 1, first, k.median, k.p95, k.max,
                    qPrintable(screen.summary()->text()));
        EXPECT_EQ(screen.hits().size(), 1);
    }
}
