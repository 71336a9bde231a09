// My Books with a large library: 1,000 books of 20 chapters (5 pages each). Types a search text
// one key at a time into the real search field and reports, per keystroke, the time of the filter
// alone and of the whole step the user waits for (filter, rows rebuilt, layout and paint).
#include "screens/book_screen_parts.h"
#include "screens/my_books_screen.h"
#include "services/book_service.h"
#include "widgets/plum_button.h"
#include "widgets/plum_text_field.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace plumleaf;

namespace {
// The `% 16` in makeLibrary relies on there being sixteen entries here.
const char* const words[] = {"Moon", "Harbour", "Lantern", "Fox", "Winter", "Glass", "Orchard", "Ember",
                             "Tide", "Sparrow", "Crown", "Hollow", "Paper", "Thistle", "Comet", "Meadow"};

QList<BookPtr> makeLibrary(int books, int chapters, int pages)
{
    QList<BookPtr> library;
    for (int b = 0; b < books; ++b) {
        // The first word changes with every book, the second after every 16: book 18 is "The
        // Lantern of the Harbour 18". Word pairs repeat after 256 books, and the number at the end
        // keeps the titles distinct.
        const QString title = QStringLiteral("The %1 of the %2 %3").arg(words[b % 16], words[(b / 16) % 16]).arg(b);
        auto book = std::make_shared<Book>(title, QStringLiteral("A tale"), QStringLiteral("Author %1").arg(b % 37));
        for (int c = 0; c < chapters; ++c) {
            auto chapter = std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(c + 1));
            for (int p = 0; p < pages; ++p)
                chapter->pages.append(std::make_shared<PageModel>(QStringLiteral("Page %1").arg(p + 1),
                                                                  QStringLiteral("Once upon a time.")));
            book->chapters.append(chapter);
        }
        library.append(book);
    }
    return library;
}

struct Figures {
    double median = 0, p90 = 0, max = 0;
};

// Takes the list by value, so sorting leaves the caller's samples in order. No samples give all
// zeros. With 20 samples the median is the one at index 10, the upper of the middle two, p90 is at
// index 18 and the maximum at index 19.
Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    return {ms[ms.size() / 2], ms[std::min<qsizetype>(ms.size() - 1, ms.size() * 9 / 10)], ms.last()};
}
} // namespace

TEST(BooksFilterBench, TypingIntoTheSearchOfALargeLibrary)
{
    // Filled before the clock starts and the screen is made, so the opening time is measured with
    // the whole library present but leaves out generating it.
    BookService::books() = makeLibrary(1000, 20, 5);

    QElapsedTimer open;
    open.start();
    MyBooksScreen screen;
    screen.resize(1600, 900);
    screen.show();
    // Runs inside the timed part, so events queued by show() count towards the opening time.
    QApplication::processEvents();
    const double openMs = open.nsecsElapsed() / 1e6;

    QLineEdit* edit = screen.searchField()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();

    // Typed, then erased again, then a text that matches nothing, then a blank-padded one.
    const QStringList texts = {QStringLiteral("the harbour of the moon"), QString(), QStringLiteral("zzz"),
                               QString(), QStringLiteral("  LANTERN  ")};
    QList<double> filterMs, stepMs;
    int keystrokes = 0;
    for (const QString& target : texts) {
        // An empty entry means erasing what the field holds, one timed Backspace at a time until
        // it reads empty. These keys add a step time but no filter time, so the two lists differ
        // in length: if the field takes each key as typed, 37 filter samples against 63 steps.
        if (target.isEmpty()) {
            while (!edit->text().isEmpty()) {
                QElapsedTimer t;
                t.start();
                QTest::keyClick(edit, Qt::Key_Backspace);
                QApplication::processEvents();
                stepMs.append(t.nsecsElapsed() / 1e6);
                ++keystrokes;
            }
            continue;
        }
        for (const QChar ch : target) {
            QElapsedTimer t;
            t.start();
            QTest::keyClicks(edit, QString(ch));
            // Layout and paint are handled through the event loop, so it has to run before the
            // clock is read for the step to include them.
            QApplication::processEvents();
            stepMs.append(t.nsecsElapsed() / 1e6);
            ++keystrokes;

            QElapsedTimer f;
            f.start();
            // Asked for again on its own clock, after the step time was taken, so this extra call
            // does not inflate the step.
            const QList<int> visible = screen._visible();
            filterMs.append(f.nsecsElapsed() / 1e6);
            // Checks only that no more books come back than the library holds; the times are
            // printed, not tested.
            ASSERT_LE(visible.size(), 1000);
        }
    }

    // The last text is not erased, so the field still holds the padded "  LANTERN  " here and
    // during the redraws below.
    const int lastMatches = int(screen._visible().size());

    // The redraw alone (filter and the rows made), without layout and paint.
    QList<double> redrawMs;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer r;
        r.start();
        screen.redraw();
        redrawMs.append(r.nsecsElapsed() / 1e6);
        // Outside the timed part: events left by one redraw are worked off here, so they do not
        // pile up into the next one.
        QApplication::processEvents();
    }
    const Figures redraw = figures(redrawMs);


    const Figures filter = figures(filterMs);
    const Figures step = figures(stepMs);
    std::printf("library: 1000 books x 20 chapters x 5 pages\n");
    std::printf("open My Books (first paint):      %8.2f ms\n", openMs);
    std::printf("filter alone per keystroke (n=%d): median %6.3f ms  p90 %6.3f ms  max %6.3f ms\n",
                int(filterMs.size()), filter.median, filter.p90, filter.max);
    std::printf("whole keystroke step (n=%d):       median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n", keystrokes,
                step.median, step.p90, step.max);
    std::printf("redraw alone (n=%d):               median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n",
                int(redrawMs.size()), redraw.median, redraw.p90, redraw.max);
    std::printf("books matching \"  LANTERN  \": %d\n", lastMatches);
    std::printf("rows built per redraw: at most %d at once, more as the list scrolls\n", RowColumn::batch);
    // The list is reached through a reference to shared state, so the books would otherwise
    // outlast this test.
    BookService::books().clear();
}
