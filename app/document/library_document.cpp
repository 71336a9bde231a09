/*
 * Changes the tree of books, chapters, pages and media through undoable commands and gets the
 * result stored. An edit method checks its arguments, packs the change and its reverse into two
 * closures and pushes them; the undo stack runs the first at once, which alters the shared
 * BookService::books(), emits a signal and calls requestSave(). That queues runSaves(), a
 * coroutine that loops until no edit is waiting. Media that a discarded command reports as dropped
 * collects in m_orphans until a save has succeeded. close() depends on its order: hand in open
 * edits, clear the history, then save.
 */
#include "document/library_document.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/media_service.h"
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <functional>

namespace plumleaf {

// One edit: how to apply it and how to take it back. Both announce what changed.
class LibraryEdit : public QUndoCommand {
public:
    // The closures hold records by shared pointer, so a deleted book or page stays alive, as the
    // same object, while a command can still bring it back. They hold the document as a plain
    // pointer, which works because the commands live in the document's own stack.
    LibraryEdit(const QString& text, std::function<void()> apply, std::function<void()> revert)
        : QUndoCommand(text), m_apply(std::move(apply)), m_revert(std::move(revert))
    {
    }
    void redo() override
    {
        m_apply();
        // MediaEdit reads this flag in its destructor to learn which of its two lists the page was
        // left with.
        m_applied = true;
    }
    void undo() override
    {
        m_revert();
        m_applied = false;
    }

protected:
    bool m_applied = false;

private:
    std::function<void()> m_apply, m_revert;
};

// A change of a page's media. When it leaves the history, the items that the state it leaves
// behind no longer holds (removed ones if applied, added ones if taken back) lose their last
// reference and their stored copies may go.
class MediaEdit : public LibraryEdit {
public:
    MediaEdit(LibraryDocument* document, const QString& text, QList<MediaItem> before, QList<MediaItem> after,
              std::function<void()> apply, std::function<void()> revert)
        : LibraryEdit(text, std::move(apply), std::move(revert)), m_document(document), m_before(std::move(before)),
          m_after(std::move(after))
    {
    }
    // Runs when the stack drops the command: past the undo limit, when a new push discards undone
    // commands, or on clear(). Example: replacing a with b gives before [a] and after [b]; dropped
    // while applied it reports a, dropped after an undo it reports b.
    ~MediaEdit() override
    {
        const QList<MediaItem>& held = m_applied ? m_after : m_before;
        const QList<MediaItem>& other = m_applied ? m_before : m_after;
        QList<MediaItem> gone;
        for (const MediaItem& item : other)
            if (!held.contains(item))
                gone.append(item);
        // An item reported here may still be on another page; referenced() checks that before the
        // stored copy is deleted.
        if (m_document && !gone.isEmpty())
            m_document->mediaOrphaned(gone);
    }

private:
    QPointer<LibraryDocument> m_document;
    QList<MediaItem> m_before, m_after;
};

namespace {
// When a push takes the history past this many commands, the stack deletes the oldest one, and a
// MediaEdit dropped that way reports its orphans while the program is running.
constexpr int kUndoLimit = 200;

// Both values must be existing positions: with four entries, 0 to 3 is accepted and 0 to 4 is not.
// Equal positions are refused too, since a move that changes nothing would still add an undo step
// and discard the redo steps.
template <typename List>
bool validMove(const List& list, int from, int to)
{
    return from != to && from >= 0 && to >= 0 && from < list.size() && to < list.size();
}
} // namespace

LibraryDocument& LibraryDocument::instance()
{
    // The document is a child of the application object and dies with it. The QPointer then turns
    // null, so a later call makes a new document instead of returning a dangling one.
    static QPointer<LibraryDocument> document;
    if (!document)
        document = new LibraryDocument(QCoreApplication::instance());
    return *document;
}

LibraryDocument::LibraryDocument(QObject* parent) : QObject(parent)
{
    // Has to happen while the stack is empty; QUndoStack refuses to change its limit once it holds
    // commands.
    m_undo.setUndoLimit(kUndoLimit);
}

LibraryDocument::~LibraryDocument()
{
    // Left to the member destructors, the stack would be destroyed after m_orphans, which is
    // declared later, and the media edits would append to a list that no longer exists.
    m_undo.clear();  // its media edits still report to this object
}

const QList<BookPtr>& LibraryDocument::books() const
{
    return BookService::books();
}

// Compares addresses, not titles, so two books with the same title stay distinct. Null is answered
// with false, which lets the edit methods pass book.get() unchecked.
bool LibraryDocument::contains(const Book* book) const
{
    if (!book)
        return false;
    for (const BookPtr& b : books())
        if (b.get() == book)
            return true;
    return false;
}

bool LibraryDocument::contains(const Chapter* chapter) const
{
    if (!chapter)
        return false;
    for (const BookPtr& b : books())
        for (const ChapterPtr& c : b->chapters)
            if (c.get() == chapter)
                return true;
    return false;
}

// Walks down from books(), so a page whose chapter or book has been deleted counts as not
// contained, even though its own chapter still lists it.
bool LibraryDocument::contains(const PageModel* page) const
{
    if (!page)
        return false;
    for (const BookPtr& b : books())
        for (const ChapterPtr& c : b->chapters)
            for (const PagePtr& p : c->pages)
                if (p.get() == page)
                    return true;
    return false;
}

// The stack takes ownership and calls redo() inside this call, so the change is made and its
// signals are delivered before the edit method returns.
void LibraryDocument::push(QUndoCommand* command)
{
    m_undo.push(command);  // applies it
}

BookPtr LibraryDocument::createBook(const QString& title, const QString& description, const QString& author)
{
    auto book = std::make_shared<Book>(title, description, author);
    // The position is fixed once and still fits on redo, because undo and redo replay the commands
    // in order: with three books it is 3, and whenever this command is redone there are three
    // again.
    const int at = int(books().size());
    push(new LibraryEdit(
        QStringLiteral("Create Book"),
        [this, book, at] {
            BookService::books().insert(at, book);
            emit booksChanged();
            requestSave();
        },
        [this, book] {
            // Removes by pointer, so it takes out this very book. The closure keeps it alive for a
            // redo.
            BookService::books().removeOne(book);
            emit booksChanged();
            requestSave();
        }));
    return book;
}

void LibraryDocument::renameBook(const BookPtr& book, const QString& title)
{
    if (!contains(book.get()) || book->title == title)
        return;
    const QString old = book->title;
    // One setter serves both directions; redo calls it with the new title and undo with the old
    // one.
    auto set = [this, book](const QString& value) {
        book->title = value;
        emit bookChanged(book.get());
        requestSave();
    };
    push(new LibraryEdit(QStringLiteral("Rename Book"), [set, title] { set(title); }, [set, old] { set(old); }));
}

void LibraryDocument::deleteBook(const BookPtr& book)
{
    // The lookup doubles as the membership test: a book that is not in the list gives -1 and no
    // command is pushed.
    const int at = int(books().indexOf(book));
    if (at < 0)
        return;
    push(new LibraryEdit(
        QStringLiteral("Delete Book"),
        [this, book] {
            BookService::books().removeOne(book);
            emit booksChanged();
            requestSave();
        },
        [this, book, at] {
            // Puts the book back where it was: deleting B from A, B, C stores 1, and inserting at
            // 1 restores A, B, C.
            BookService::books().insert(at, book);
            emit booksChanged();
            requestSave();
        }));
}

ChapterPtr LibraryDocument::createChapter(const BookPtr& book, const QString& title)
{
    // Callers get a null pointer when the book is not in the library, so the result needs a check
    // before use.
    if (!contains(book.get()))
        return {};
    auto chapter = std::make_shared<Chapter>(title);
    const int at = int(book->chapters.size());
    push(new LibraryEdit(
        QStringLiteral("Create Chapter"),
        [this, book, chapter, at] {
            book->chapters.insert(at, chapter);
            emit bookChanged(book.get());
            requestSave();
        },
        [this, book, chapter] {
            book->chapters.removeOne(chapter);
            emit bookChanged(book.get());
            requestSave();
        }));
    return chapter;
}

void LibraryDocument::renameChapter(const ChapterPtr& chapter, const QString& title)
{
    if (!contains(chapter.get()) || chapter->title == title)
        return;
    const QString old = chapter->title;
    auto set = [this, chapter](const QString& value) {
        chapter->title = value;
        emit chapterChanged(chapter.get());
        requestSave();
    };
    push(new LibraryEdit(QStringLiteral("Rename Chapter"), [set, title] { set(title); }, [set, old] { set(old); }));
}

void LibraryDocument::deleteChapter(const BookPtr& book, const ChapterPtr& chapter)
{
    // The book is tested before its chapters are read, so a null book ends as -1. A chapter that
    // belongs to a different book also gives -1 and changes nothing.
    const int at = contains(book.get()) ? int(book->chapters.indexOf(chapter)) : -1;
    if (at < 0)
        return;
    push(new LibraryEdit(
        QStringLiteral("Delete Chapter"),
        [this, book, chapter] {
            book->chapters.removeOne(chapter);
            emit bookChanged(book.get());
            requestSave();
        },
        [this, book, chapter, at] {
            book->chapters.insert(at, chapter);
            emit bookChanged(book.get());
            requestSave();
        }));
}

PagePtr LibraryDocument::createPage(const ChapterPtr& chapter, const QString& title)
{
    // Also covers a chapter whose book was deleted; adding a page there would discard the redo
    // steps for a change that nobody can see.
    if (!contains(chapter.get()))
        return {};
    auto page = std::make_shared<PageModel>(title);
    const int at = int(chapter->pages.size());
    push(new LibraryEdit(
        QStringLiteral("Create Page"),
        [this, chapter, page, at] {
            chapter->pages.insert(at, page);
            emit chapterChanged(chapter.get());
            requestSave();
        },
        [this, chapter, page] {
            chapter->pages.removeOne(page);
            emit chapterChanged(chapter.get());
            requestSave();
        }));
    return page;
}

void LibraryDocument::renamePage(const PagePtr& page, const QString& title)
{
    if (!contains(page.get()) || page->title == title)
        return;
    const QString old = page->title;
    auto set = [this, page](const QString& value) {
        page->title = value;
        emit pageChanged(page.get());
        requestSave();
    };
    push(new LibraryEdit(QStringLiteral("Rename Page"), [set, title] { set(title); }, [set, old] { set(old); }));
}

void LibraryDocument::deletePage(const ChapterPtr& chapter, const PagePtr& page)
{
    const int at = contains(chapter.get()) ? int(chapter->pages.indexOf(page)) : -1;
    if (at < 0)
        return;
    // The chapter signals the change rather than the page, since what changes is its list of
    // pages.
    push(new LibraryEdit(
        QStringLiteral("Delete Page"),
        [this, chapter, page] {
            chapter->pages.removeOne(page);
            emit chapterChanged(chapter.get());
            requestSave();
        },
        [this, chapter, page, at] {
            chapter->pages.insert(at, page);
            emit chapterChanged(chapter.get());
            requestSave();
        }));
}

void LibraryDocument::setPageText(const PagePtr& page, const QString& text)
{
    if (!contains(page.get()) || page->content == text)
        return;
    const QString old = page->content;
    auto set = [this, page](const QString& value) {
        page->content = value;
        emit pageChanged(page.get());
        requestSave();
    };
    // LibraryEdit defines no id(), so the stack does not merge these commands: two calls with
    // different texts are two undo steps.
    push(new LibraryEdit(QStringLiteral("Page Text"), [set, text] { set(text); }, [set, old] { set(old); }));
}

void LibraryDocument::putMedia(const PagePtr& page, const MediaItem& item)
{
    if (!contains(page.get()))
        return;
    const QList<MediaItem> before = page->media;
    QList<MediaItem> after = before;
    // Example: with media [a, b] and a new item c of the same kind as a, the page ends up with [b,
    // c]. Undo sets the whole earlier list again, which restores the order as well.
    after.removeIf([&item](const MediaItem& m) { return m.kind == item.kind; });
    after.append(item);
    auto set = [this, page](const QList<MediaItem>& value) {
        page->media = value;
        emit pageChanged(page.get());
        requestSave();
    };
    push(new MediaEdit(this, QStringLiteral("Add Media"), before, after, [set, after] { set(after); },
                       [set, before] { set(before); }));
}

void LibraryDocument::removeMedia(const PagePtr& page, const MediaItem& item)
{
    if (!contains(page.get()) || !page->media.contains(item))
        return;
    const QList<MediaItem> before = page->media;
    QList<MediaItem> after = before;
    // Takes out just the first equal item. If a duplicate remains, MediaEdit finds the item in
    // both lists and reports nothing.
    after.removeOne(item);
    auto set = [this, page](const QList<MediaItem>& value) {
        page->media = value;
        emit pageChanged(page.get());
        requestSave();
    };
    push(new MediaEdit(this, QStringLiteral("Remove Media"), before, after, [set, after] { set(after); },
                       [set, before] { set(before); }));
}

void LibraryDocument::moveChapter(const BookPtr& book, int from, int to)
{
    if (!contains(book.get()) || !validMove(book->chapters, from, to))
        return;
    // The second index is the final position, so swapping the two reverses the move: in A, B, C,
    // D, move(0, 2) gives B, C, A, D, and move(2, 0) gives A, B, C, D again.
    auto move = [this, book](int a, int b) {
        book->chapters.move(a, b);
        emit bookChanged(book.get());
        requestSave();
    };
    push(new LibraryEdit(QStringLiteral("Move Chapter"), [move, from, to] { move(from, to); },
                  [move, from, to] { move(to, from); }));
}

void LibraryDocument::movePage(const ChapterPtr& chapter, int from, int to)
{
    if (!contains(chapter.get()) || !validMove(chapter->pages, from, to))
        return;
    auto move = [this, chapter](int a, int b) {
        chapter->pages.move(a, b);
        emit chapterChanged(chapter.get());
        requestSave();
    };
    push(new LibraryEdit(QStringLiteral("Move Page"), [move, from, to] { move(from, to); },
                  [move, from, to] { move(to, from); }));
}

std::function<void()> LibraryDocument::undoOfLatestEdit()
{
    const int index = m_undo.index();
    // The returned function may outlive the document; self is tested before m_undo is touched, and
    // then the call does nothing.
    return [this, index, self = QPointer<LibraryDocument>(this)] {
        if (self && m_undo.index() == index && m_undo.canUndo())
            m_undo.undo();
    };
}

void LibraryDocument::commitOpenEdits()
{
    emit committing();
}

// A save is started from the event loop, so every edit made in the same turn goes into it.
void LibraryDocument::requestSave()
{
    // Set before the early return, because a running runSaves() learns of new edits from this flag
    // alone. Three edits in one turn lead to one save; an edit made during that save leads to one
    // more pass of the loop.
    m_dirty = true;
    if (m_saving || m_saveQueued)
        return;
    m_saveQueued = true;
    QTimer::singleShot(0, this, [this] { runSaves(); });
}

QCoro::Task<void> LibraryDocument::runSaves()
{
    QPointer<LibraryDocument> self(this);
    m_saveQueued = false;
    m_saving = true;
    while (m_dirty) {
        // Cleared before the save starts, so an edit made while it is awaited sets the flag again
        // and is not lost.
        m_dirty = false;
        ++m_saveCount;
        // Media orphaned before this save's snapshot is unreferenced in what it stores.
        const QList<MediaItem> deletable = m_orphans;
        const SaveReport report = co_await BookService::save();
        // The document can be destroyed during an await; from there on no member may be touched,
        // so this test follows each one.
        if (!self)
            co_return;
        m_last = report;
        m_unsaved = !report.ok();
        if (report.ok()) {
            m_toldProblem.clear();
            for (const MediaItem& item : deletable) {
                // Taken off the list before the deletion is awaited, so the item is not handled
                // twice. After a failed save the orphans stay listed and wait for the next one
                // that succeeds.
                m_orphans.removeOne(item);
                if (!referenced(item))
                    co_await MediaService::deleteStored(item);
                if (!self)
                    co_return;
            }
        } else if (report.problem() != m_toldProblem) {
            // The same problem in a row is announced once. A success clears the text, so fail,
            // fail, success, fail with one message emits two signals.
            m_toldProblem = report.problem();
            emit saveProblem(m_toldProblem);
        }
    }
    // Cleared before the signal, because flush() wakes on it and checks savePending() again.
    m_saving = false;
    emit savesSettled();
}

QCoro::Task<SaveReport> LibraryDocument::flush()
{
    QPointer<LibraryDocument> self(this);
    // After a failed save nothing may be pending, and the loop below would return the old failure
    // without a new attempt.
    if (m_unsaved)
        requestSave();
    // A loop, since a slot on savesSettled may itself make an edit and queue another save.
    while (self && savePending())
        co_await qCoro(this, &LibraryDocument::savesSettled);
    co_return self ? m_last : SaveReport{};
}

QCoro::Task<SaveReport> LibraryDocument::saveAgain()
{
    // Marks the library dirty even without an edit, so at least one full save runs before flush()
    // returns. If one is already running, another pass follows it.
    requestSave();
    SaveReport report = co_await flush();
    co_return report;
}

// Does no more than collect: it starts no save, so the items wait for the next successful one or
// for close().
void LibraryDocument::mediaOrphaned(const QList<MediaItem>& items)
{
    m_orphans.append(items);
}

QCoro::Task<void> LibraryDocument::deleteOrphans()
{
    QPointer<LibraryDocument> self(this);
    // Empties the member first, so items orphaned while a deletion is awaited go into a fresh list
    // and do not disturb this loop.
    const QList<MediaItem> items = std::exchange(m_orphans, {});
    for (const MediaItem& item : items) {
        if (!referenced(item))
            co_await MediaService::deleteStored(item);
        if (!self)
            co_return;
    }
}

// Compares paths alone, since the stored copy is what matters: two items that differ otherwise but
// share a path keep it in place.
bool LibraryDocument::referenced(const MediaItem& item) const
{
    for (const BookPtr& book : books())
        for (const ChapterPtr& chapter : book->chapters)
            for (const PagePtr& page : chapter->pages)
                for (const MediaItem& m : page->media)
                    if (m.path == item.path)
                        return true;
    return false;
}

namespace {
// The library text in a new file beside the library copy (or in the app's data folder when
// that cannot be written); its path, or empty when neither could be written.
QString writeRescue(const QString& libraryFolder, const QByteArray& bytes)
{
    // Hyphens stand in the time where colons would be usual, because Windows does not allow colons
    // in file names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString name = QStringLiteral("plumleaf_books.unsaved-%1.json").arg(stamp);
    for (const QString& folder :
         {libraryFolder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)}) {
        // An empty folder is skipped, as QDir would take it for the current directory.
        if (folder.isEmpty() || !QDir().mkpath(folder))
            continue;
        QSaveFile file(QDir(folder).filePath(name));
        // A QSaveFile puts its content under the final name at commit(), so a failed or short
        // write leaves no partial rescue file and the next folder is tried.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return file.fileName();
    }
    return {};
}
} // namespace

QCoro::Task<SaveReport> LibraryDocument::close()
{
    QPointer<LibraryDocument> self(this);
    // Must come before the history is cleared: a command pushed afterwards would stay undoable and
    // hold back its media.
    commitOpenEdits();
    m_undo.clear();  // nothing stays undoable: removed media is unreferenced from here on
    SaveReport report = co_await flush();
    if (!self)
        co_return report;
    if (report.ok()) {
        // Needed when no save was pending: clearing the history orphans media without asking for a
        // save, so runSaves() may not have run to delete it.
        co_await deleteOrphans();
        co_return report;
    }
    // Not everything was stored: keep the text where the user can find it.
    QString libraryFolder;
    // A failure here is swallowed on purpose; the folder stays empty and writeRescue() falls back
    // to the app's data folder.
    try {
        libraryFolder = co_await local_files_io::libraryFolder();
    } catch (...) {
    }
    const QByteArray bytes = QByteArray::fromStdString(encodeLibrary(books()));
    report.keptIn = writeRescue(libraryFolder, bytes);
    co_return report;
}

// Contains no await, so the file is written or has failed by the time it returns. Without a
// documents folder it goes straight to the app's data folder.
QString LibraryDocument::writeRescueNow()
{
    const QString documents = PlatformSeam::current().documentsFolder();
    const QString libraryFolder = documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("plumleaf"));
    return writeRescue(libraryFolder, QByteArray::fromStdString(encodeLibrary(books())));
}

void LibraryDocument::resetForTesting()
{
    // Before m_orphans is cleared, since the dropped media edits add to that list.
    m_undo.clear();
    m_orphans.clear();
    BookService::books().clear();
    // A save that is already queued still fires, but finds nothing dirty and just emits
    // savesSettled.
    m_dirty = m_unsaved = false;
    m_toldProblem.clear();
    m_last = SaveReport{true, {}, {}};
    m_saveCount = 0;
}
} // namespace plumleaf
