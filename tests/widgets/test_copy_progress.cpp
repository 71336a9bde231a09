// Copying a picked file in the page editor: a long copy shows its progress and holds the window's
// input; the page gets the item only when the file is whole; every other end leaves no file.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/page_editor_screen.h"
#include "services/copy_ticket.h"
#include "widgets/plum_progress.h"
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Drives the page editor's media copy step by step: a gate stops the worker inside the copy, a
// fake clock decides when the progress card is due, and the test then looks at the screen, page
// and media folder before letting the worker go on. Three chunks leave a copy held after its first
// chunk with bytes both done and still to come. Tests start a copy, wait for the hold, act,
// release, and only then wait for the task to finish.
constexpr qint64 kSourceBytes = 3 * copy_files::kChunkBytes;

// Holds the next copy on its worker after its first chunk, until released.
class CopyGate {
public:
    CopyGate()
    {
        // The hook owns a share of the state, so a worker still inside it can use the semaphores
        // after the gate object is gone.
        copy_files::setChunkHookForTesting([state = m_state](const CopyTicket& ticket) {
            // The exchange reads and clears the flag in one step, so one call holds and later
            // chunks pass straight through.
            if (!state->armed.exchange(false))
                return;
            // The figures are stored before `reached` is released, so a test that has seen held()
            // return true reads the values of the hold.
            state->doneAtHold = ticket.bytesDone();
            state->totalAtHold = ticket.bytesTotal();
            state->reached.release();
            state->proceed.acquire();
        });
    }
    ~CopyGate()
    {
        // The hook goes first so no new copy picks it up, then the flag is cleared, then a permit
        // is given. This also frees the worker when a failed ASSERT leaves the test early. An
        // extra permit after release() does no harm, since each gate has its own state.
        copy_files::setChunkHookForTesting({});
        m_state->armed = false;
        m_state->proceed.release();  // never leave a worker waiting
    }
    // Looks at the permit without taking it, so asking again after a hold still gives true.
    bool held() { return waitUntil([&] { return m_state->reached.available() > 0; }); }
    void release() { m_state->proceed.release(); }
    // Multiplies before dividing, as whole-number division would otherwise give 0: one chunk of
    // three gives 100 / 3 = 33. The total starts at 1, so a call before any hold gives 0 and does
    // not divide by zero.
    int percentAtHold() const { return int(m_state->doneAtHold * 100 / m_state->totalAtHold); }
    qint64 doneAtHold() const { return m_state->doneAtHold; }

private:
    struct State {
        std::atomic<bool> armed{true};
        std::atomic<qint64> doneAtHold{0}, totalAtHold{1};
        QSemaphore reached, proceed;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The message on show goes before the waiting ones; with none of either the list is empty, which
// tests use to prove silence.
QStringList allMessages()
{
    QStringList all = pendingPlumMessages();
    if (!currentPlumMessage().isEmpty())
        all.prepend(currentPlumMessage());
    return all;
}

class CopyProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(media);
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        platform = &ScriptedPlatform::install(docs);
        // The fixture keeps its own reference, so tests can still inspect the page after its
        // screen is closed or it is deleted from the library.
        page = std::make_shared<PageModel>(QStringLiteral("The Lighthouse"), QStringLiteral("Once, by the sea."));
        auto book = makeBook(QStringLiteral("Tides"));
        book->chapters.append(std::make_shared<Chapter>(QStringLiteral("One"), QList<PagePtr>{page}));
        freshLibrary({book});
        // Time moves only when a test changes `now`. Counting the reads lets a test know that the
        // clock has been consulted since.
        PlumProgress::setClockForTesting([this] {
            ++clockReads;
            return now;
        });
        screen = std::make_unique<PageEditorScreen>(page, true);
        screen->resize(1280, 720);
        screen->show();
    }
    void TearDown() override
    {
        // The screen goes first, and the library is flushed while the platform and preferences are
        // still in place. The clock must be cleared here because its lambda points at this
        // fixture.
        screen.reset();
        QCoro::waitFor(LibraryDocument::instance().flush());
        PlumProgress::setClockForTesting({});
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        clearPlumMessagesForTesting();
    }
    // A picked file of `bytes` (sparse: it costs no disk), offered by the next file dialog.
    QString pickNext(const QString& name, qint64 bytes = kSourceBytes)
    {
        // The path is the same for each call, so a later pick replaces the earlier file; only the
        // offered name differs.
        const QString path = tmp.filePath(QStringLiteral("picked.bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("head");
        f.resize(bytes);
        platform->fileAnswers.push_back(PickedFile{name, path});
        return path;
    }
    // Hidden and system entries count too, so a leftover partial file under a dotted name would be
    // noticed.
    QStringList mediaFolder() const { return QDir(media).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    PlumProgress* progress() const { return screen ? screen->copyProgress() : nullptr; }
    // Moves the clock past the threshold and waits for the card.
    bool cardAppears()
    {
        now += PlumProgress::kShowAfterMs;
        return waitUntil([&] { return progress() && progress()->cardShown() && progress()->isVisible(); });
    }

    // Declaration order matters here: `docs` is built from `tmp`, and `media` from `docs`.
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("docs"));
    QString media = docs + QStringLiteral("/plumleaf_media");
    ScriptedPlatform* platform = nullptr;
    PagePtr page;
    std::unique_ptr<PageEditorScreen> screen;
    qint64 now = 1000;
    std::atomic<int> clockReads{0};
};
} // namespace

TEST_F(CopyProgressTest, ACopyUnderHalfASecondShowsNoCard)
{
    CopyGate gate;
    pickNext(QStringLiteral("short.mp4"));
    QCoro::Task<void> adding = screen->addMedia(QStringLiteral("video"));
    ASSERT_TRUE(gate.held());
    // One millisecond short of the threshold, the last moment at which the card must still be
    // absent.
    now += PlumProgress::kShowAfterMs - 1;
    // Without waiting for fresh reads, a missing card could just mean that nobody had looked at
    // the new time yet.
    const int reads = clockReads;
    ASSERT_TRUE(waitUntil([&] { return clockReads >= reads + 2; }));  // the watch has looked again
    ASSERT_TRUE(progress());
    EXPECT_FALSE(progress()->cardShown());
    EXPECT_FALSE(progress()->isVisible());
    gate.release();
    finish(adding);
    EXPECT_FALSE(screen->window()->findChild<PlumProgress*>());
    ASSERT_EQ(page->media.size(), 1);
    EXPECT_EQ(QFileInfo(page->media[0].path).size(), kSourceBytes);
    EXPECT_TRUE(allMessages().isEmpty());
}

TEST_F(CopyProgressTest, ALongCopyShowsItsProgressHoldsInputAndAddsTheItemOnlyWhenWhole)
{
    const QString name = QStringLiteral("The lighthouse keeper and the storm at sea, filmed from the cliffs, part one of three.mp4");
    CopyGate gate;
    pickNext(name);
    // Focus starts in the text, so finding it on Cancel later proves that the card took it.
    screen->writing()->setFocus();
    QCoro::Task<void> adding = screen->addMedia(QStringLiteral("video"));
    ASSERT_TRUE(gate.held());
    ASSERT_TRUE(cardAppears());
    PlumProgress* card = progress();
    ASSERT_GT(gate.doneAtHold(), 0);
    ASSERT_LT(gate.doneAtHold(), kSourceBytes);
    const int percent = gate.percentAtHold();

    // What it shows, and that it fits the window.
    QStringList labels;
    for (QLabel* l : card->card()->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Adding to the page")));
    const QString shown = card->shownName();
    // The long name is shortened in the middle: its beginning and extension stay, with an ellipsis
    // character (U+2026) between them.
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The lighthouse"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".mp4"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(card->bar()->value(), percent);
    EXPECT_EQ(card->percentText(), QStringLiteral("%1 %").arg(percent));
    EXPECT_EQ(card->cancelButton()->label(), QStringLiteral("Cancel"));
    EXPECT_TRUE(card->cancelButton()->hasFocus());
    const QRect inWindow(card->card()->mapTo(screen->window(), QPoint(0, 0)), card->card()->size());
    EXPECT_TRUE(screen->window()->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y() << " "
                                                             << inWindow.width() << "x" << inWindow.height();

    // What a screen reader is told.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(card->bar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    // The spoken name is the full one, although the visible label is shortened.
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Copying ") + name);
    ASSERT_TRUE(bar->valueInterface());
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), percent);
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(card->card());
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Adding to the page"));

    // Input is held: no typing, no second file, no leaving; Tab stays on the card.
    QTest::keyClicks(screen->writing(), QStringLiteral("xyz"));
    // The keys were sent straight to the text widget, so unchanged text shows that input is
    // blocked, not merely that focus is elsewhere.
    EXPECT_EQ(screen->writing()->toPlainText(), QStringLiteral("Once, by the sea."));
    QTest::mouseClick(buttonLabelled(screen.get(), QStringLiteral("+  Add Media")), Qt::LeftButton);
    EXPECT_FALSE(screen->mediaChoiceDialog());
    QTest::keyClick(card->cancelButton(), Qt::Key_Tab);
    EXPECT_TRUE(card->cancelButton()->hasFocus());
    EXPECT_TRUE(page->media.isEmpty());

    gate.release();
    finish(adding);
    EXPECT_FALSE(progress());
    ASSERT_EQ(page->media.size(), 1);
    EXPECT_EQ(page->media[0].name, name);
    EXPECT_EQ(QFileInfo(page->media[0].path).size(), kSourceBytes);
    // Exactly one file, the one the item points to, so no temporary copy stays beside it.
    EXPECT_EQ(mediaFolder(), QStringList{QFileInfo(page->media[0].path).fileName()});
    EXPECT_TRUE(allMessages().isEmpty());
    // The window takes input again.
    QTest::keyClicks(screen->writing(), QStringLiteral("!"));
    // Checks only that the text changed, because where "!" lands depends on the cursor.
    EXPECT_NE(screen->writing()->toPlainText(), QStringLiteral("Once, by the sea."));
}

TEST_F(CopyProgressTest, EveryOtherEndOfACopyLeavesNoFileAndTheRightWord)
{
    const QString couldNot = QStringLiteral("The file could not be added to the page.");
    enum class Way { Cancel, EscapeEarly, ScreenClosed, SourceShrank, NameTooLong, DiskFull, ClosedAfterTheCopyWasWhole, PageDeleted };
    const struct {
        const char* label;
        Way way;
        // Whether the user gets the failure message: ends they brought about themselves are
        // silent, failed copies are reported.
        bool told;
    } cases[] = {
        {"Cancel on the card", Way::Cancel, false},
        {"Esc before the card shows", Way::EscapeEarly, false},
        {"screen closed during the copy", Way::ScreenClosed, false},
        {"source shrank during the copy", Way::SourceShrank, true},
        {"stored name too long", Way::NameTooLong, true},
        {"disk full", Way::DiskFull, true},
        {"screen closed once the copy was whole", Way::ClosedAfterTheCopyWasWhole, false},
        {"page deleted during the copy", Way::PageDeleted, false},  // last: the page stays deleted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearPlumMessagesForTesting();
        // The cases that close the screen leave it null, so the next one opens a new editor on the
        // same page.
        if (!screen) {
            screen = std::make_unique<PageEditorScreen>(page, true);
            screen->resize(1280, 720);
            screen->show();
        }
        const QStringList before = mediaFolder();
        auto gate = std::make_unique<CopyGate>();
        // 300 letters plus ".mp4" make 304 characters, above the 255 bytes that common Linux file
        // systems allow for one name.
        const QString name = c.way == Way::NameTooLong ? QString(300, u'a') + QStringLiteral(".mp4") : QStringLiteral("sea.mp4");
        const QString source = pickNext(name, c.way == Way::ClosedAfterTheCopyWasWhole ? 100 : kSourceBytes);
        rlimit oldLimit{};
        if (c.way == Way::DiskFull) {
            // The disk takes a little, then refuses: a file-size limit fails writes as a full disk does.
            gate.reset();
            // By default this signal ends the process; ignored, it lets the write fail with an
            // error that the copy can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &oldLimit);
            rlimit small = oldLimit;
            // One and a half chunks: the first fits and the second is cut off partway. The limit
            // covers the whole process, so the three-chunk source has to be made before it is set.
            // Only the soft limit is lowered, which allows raising it again without privileges.
            small.rlim_cur = rlim_t(copy_files::kChunkBytes + copy_files::kChunkBytes / 2);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        if (c.way == Way::NameTooLong)
            gate.reset();

        QCoro::Task<void> adding = screen->addMedia(QStringLiteral("video"));
        if (gate) {
            ASSERT_TRUE(gate->held());
            switch (c.way) {
            case Way::Cancel:
                ASSERT_TRUE(cardAppears());
                QTest::keyClick(progress()->cancelButton(), Qt::Key_Space);
                EXPECT_FALSE(progress()->isVisible());  // the card goes at once
                break;
            case Way::EscapeEarly:
                // The clock has not moved since the copy began, so the card is not up yet and the
                // key goes to the text widget.
                QTest::keyClick(screen->writing(), Qt::Key_Escape);
                EXPECT_FALSE(progress()->cardShown());
                break;
            case Way::ScreenClosed:
                screen.reset();
                break;
            case Way::SourceShrank:
                // The source now ends well before the size the copy started with, while the worker
                // is still held after its first chunk.
                ASSERT_TRUE(QFile::resize(source, 1000));
                break;
            case Way::ClosedAfterTheCopyWasWhole: {
                // The file takes its name and the worker ends before the screen hears of it.
                gate->release();
                QDeadlineTimer deadline(10000);
                // Yields without running the event loop, so the worker's result stays undelivered
                // to the screen. Processing events here would let the item be added and turn this
                // into an ordinary success.
                while (QThreadPool::globalInstance()->activeThreadCount() > 0 && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
                // Proves the finished file was in the folder before the screen closes; the check
                // after the switch then requires it to be gone again.
                ASSERT_EQ(mediaFolder().size(), before.size() + 1);
                screen.reset();
                break;
            }
            case Way::PageDeleted: {
                LibraryDocument& doc = LibraryDocument::instance();
                doc.deletePage(doc.books()[0]->chapters[0], page);
                ASSERT_FALSE(doc.contains(page.get()));
                break;
            }
            default:
                break;
            }
            // In the case that already released the gate this adds a spare permit, which nothing
            // waits for.
            gate->release();
        }
        // Awaited even when the screen is gone, so the clean-up has run before the folder is
        // compared.
        finish(adding);
        if (c.way == Way::DiskFull)
            setrlimit(RLIMIT_FSIZE, &oldLimit);
        EXPECT_EQ(mediaFolder(), before);
        EXPECT_TRUE(page->media.isEmpty());
        // Compares the whole list, so a failure reported twice fails as surely as one not
        // reported.
        EXPECT_EQ(allMessages(), c.told ? QStringList{couldNot} : QStringList{});
        if (screen) {
            EXPECT_FALSE(screen->window()->findChild<PlumProgress*>());
        }
    }
}
