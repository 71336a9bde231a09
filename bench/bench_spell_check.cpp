// What spell checking costs while typing in the page editor, on a page of 50,000 characters:
// the UI-thread time of one keystroke with checking on and off, the time from finishing a
// misspelt word until its underline shows, and the time until a freshly opened page is checked
// whole. Once with the page in paragraphs of about 500 characters, once as one paragraph.
// Prints figures; never fails on time.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/page_editor_screen.h"
#include "services/spell_checker.h"
#include "widgets/spell_check.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
double ms(qint64 ns) { return double(ns) / 1e6; }
// CPU time of the calling (UI) thread: what the keystroke itself costs, whatever else the
// machine is doing.
qint64 threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// 50,000 characters of prose with a misspelling now and then; paragraphs of ~500 characters
// when `paragraphs`, else one.
QString page50k(bool paragraphs)
{
    const QStringList words = QStringLiteral(
        "the old fox told the children one more story under the plum tree while the lantern "
        "swayed and a wind from the harbour carried the smell of salt and tar across the "
        "garden where the grey cat slept beside a basket of apples mended nets and a bucket "
        "of tiny crabs that the twins had caught at dawn teh quiet sailors sang softly")
                                  .split(QLatin1Char(' '));
    QString text;
    int n = 0, inParagraph = 0;
    while (text.size() < 50000) {
        QString w = words[(n * 7 + n / 13) % words.size()];
        if (n % 97 == 0)
            w += QStringLiteral("ish");  // a made-up word: misspelt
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
    text.truncate(50000);
    return text;
}

struct Stats {
    double median, p95, max;
};
Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[qsizetype(v.size() * 0.95)], v.last()};
}

bool waveAt(const QTextBlock& block, int start)
{
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start == start && r.format.underlineStyle() == QTextCharFormat::WaveUnderline)
            return true;
    return false;
}
} // namespace

TEST(BenchSpellCheck, TypingOnA50000CharacterPage)
{
    QTemporaryDir tmp;
    PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
    ScriptedPlatform::install(tmp.filePath(QStringLiteral("docs")));
    std::printf("spell check, page of 50,000 characters (UI-thread time per keystroke; ms)\n");
    for (const bool paragraphs : {true, false}) {
        for (const bool spelling : {false, true}) {
            auto page = std::make_shared<PageModel>(QStringLiteral("Long"), page50k(paragraphs));
            auto book = makeBook(QStringLiteral("B"));
            book->chapters.append(std::make_shared<Chapter>(QStringLiteral("C"), QList<PagePtr>{page}));
            freshLibrary({book});
            PlumSettings::instance().spellLanguage = spelling ? QStringLiteral("en_US") : QString();
            SpellService::instance().setFoldersForTesting({QStringLiteral("/usr/share/hunspell")},
                                                          tmp.filePath(QStringLiteral("words.txt")));
            QCoro::waitFor(SpellService::instance().settled());
            ASSERT_EQ(SpellService::instance().active(), spelling);

            QElapsedTimer open;
            open.start();
            PageEditorScreen screen(page, true);
            screen.resize(1376, 768);
            screen.show();
            QTextEdit* writing = screen.writing();
            writing->setFocus();
            // Checked whole: every word answered and no block waiting.
            QApplication::processEvents();
            QCoro::waitFor(SpellService::instance().settled());
            QApplication::processEvents();
            const double openMs = ms(open.nsecsElapsed());

            // Type in the middle of the page: words, a space after each.
            QTextCursor c = writing->textCursor();
            c.setPosition(int(page->content.size() / 2));
            c.movePosition(QTextCursor::EndOfWord);
            writing->setTextCursor(c);
            const QString typed = QStringLiteral(" and then the little boat sailed home");
            QList<double> keys, cpu;
            for (const QChar ch : typed) {
                QElapsedTimer t;
                t.start();
                const qint64 c0 = threadNs();
                QTest::sendKeyEvent(QTest::Press, writing, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, writing, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QApplication::processEvents();  // what the event loop does at once because of it
                keys << ms(t.nsecsElapsed());
                cpu << ms(threadNs() - c0);
            }

            // From the space after a misspelt word to its underline.
            QList<double> marks;
            if (spelling) {
                for (int i = 0; i < 5; ++i) {
                    const QString word = QStringLiteral(" zqx%1wop").arg(QChar(u'a' + i));
                    for (const QChar ch : word)
                        QTest::sendKeyEvent(QTest::Click, writing, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                    const QTextBlock block = writing->textCursor().block();
                    const int start = writing->textCursor().positionInBlock() - int(word.size()) + 1;
                    QElapsedTimer t;
                    t.start();
                    QTest::sendKeyEvent(QTest::Click, writing, Qt::Key_unknown, QStringLiteral(" "), Qt::NoModifier);
                    while (!waveAt(block, start))
                        QApplication::processEvents(QEventLoop::AllEvents, 5);
                    marks << ms(t.nsecsElapsed());
                }
            }
            const Stats k = stats(keys);
            const Stats kc = stats(cpu);
            std::printf("  %-16s spelling %-3s  keystroke wall median %7.2f max %7.2f | UI-thread CPU median %6.2f "
                        "p95 %6.2f   open+check wall %7.1f",
                        paragraphs ? "~100 paragraphs" : "one paragraph", spelling ? "on" : "off", k.median, k.max,
                        kc.median, kc.p95, openMs);
            if (spelling) {
                const Stats m = stats(marks);
                std::printf("   word->underline median %6.2f  max %6.2f", m.median, m.max);
            }
            std::printf("\n");
            std::fflush(stdout);
            QCoro::waitFor(LibraryDocument::instance().flush());
        }
    }
    PlatformSeam::install(nullptr);
    PreferencesStore::closeForTesting();
}
