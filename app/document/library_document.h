#pragma once
#include "models/book.h"
#include "services/book_service.h"
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUndoStack>
#include <functional>

namespace plumleaf {
// The library being written: it owns the books (held in BookService::books()) and is the only
// way to change them. Every edit is an undoable command: it applies, announces what changed and
// asks for a save. Saves run one at a time; edits made while one runs are written together by
// the next, so a burst of edits costs few writes and the last state is always what is stored.
//
// Stored media that an edit takes off a page is deleted only once that edit can no longer be
// undone and a library without it has been stored: a crash leaves at most an unused file.
class LibraryDocument : public QObject {
    Q_OBJECT
public:
    static LibraryDocument& instance();
    ~LibraryDocument() override;

    const QList<BookPtr>& books() const;
    QUndoStack* undoStack() { return &m_undo; }

    // Whether the record is in the library now (an undo can take a shown record out of it).
    bool contains(const Book* book) const;
    bool contains(const Chapter* chapter) const;
    bool contains(const PageModel* page) const;

    // Edits. Titles and texts are taken as given; the callers decide what they accept. An edit
    // of a record that is not (or no longer) in the library, or not where the caller says, does
    // nothing: it must not push aside the redo that would bring the record back.
    BookPtr createBook(const QString& title, const QString& description, const QString& author);
    void renameBook(const BookPtr& book, const QString& title);
    void deleteBook(const BookPtr& book);
    ChapterPtr createChapter(const BookPtr& book, const QString& title);
    void renameChapter(const ChapterPtr& chapter, const QString& title);
    void deleteChapter(const BookPtr& book, const ChapterPtr& chapter);
    PagePtr createPage(const ChapterPtr& chapter, const QString& title);
    void renamePage(const PagePtr& page, const QString& title);
    void deletePage(const ChapterPtr& chapter, const PagePtr& page);
    // Unchanged text is no edit (and no save).
    void setPageText(const PagePtr& page, const QString& text);
    // Adds the item at the end of the page's media; items of the same kind leave the page.
    void putMedia(const PagePtr& page, const MediaItem& item);
    void removeMedia(const PagePtr& page, const MediaItem& item);
    void moveChapter(const BookPtr& book, int from, int to);
    void movePage(const ChapterPtr& chapter, int from, int to);

    // Undoes the latest edit when it is still the latest one at the call (an "Undo" offered for a
    // deletion must not undo something done after it).
    std::function<void()> undoOfLatestEdit();

    // Asks the open editors to hand in their writing now (committing()).
    void commitOpenEdits();
    // Completes when every edit made so far has been through a save; with the last save's report.
    // A library that is not stored yet is saved again first.
    QCoro::Task<SaveReport> flush();
    // Writes the whole library again (e.g. into a newly chosen save location) and flushes.
    QCoro::Task<SaveReport> saveAgain();
    // For closing: open editors hand in their writing, no edit stays undoable (so removed media
    // can go), everything is saved and unused media deleted. When the save fails the library
    // text is written to a rescue file beside the library copy; the report's problem then names it.
    QCoro::Task<SaveReport> close();
    // Writes the library text to a new rescue file beside the library copy now, without waiting
    // (a close that could not wait for its save). Returns the file's path; empty when it failed.
    QString writeRescueNow();
    bool savePending() const { return m_saving || m_saveQueued; }
    // Library saves started by this document (benchmarks, tests).
    int saveCount() const { return m_saveCount; }

    // Tests: an empty library, no history, nothing pending.
    void resetForTesting();

signals:
    void booksChanged();                       // a book was added, removed or moved
    void bookChanged(const Book* book);        // a book's fields or its list of chapters
    void chapterChanged(const Chapter* chapter);  // a chapter's title or its list of pages
    void pageChanged(const PageModel* page);   // a page's title, text or media
    void committing();                         // open editors: put your writing in now
    // A save did not store everything; said once until the problem changes or goes away.
    void saveProblem(const QString& message);
    void savesSettled();

private:
    explicit LibraryDocument(QObject* parent = nullptr);
    friend class MediaEdit;
    void push(QUndoCommand* command);
    void requestSave();
    QCoro::Task<void> runSaves();
    void mediaOrphaned(const QList<MediaItem>& items);
    QCoro::Task<void> deleteOrphans();
    bool referenced(const MediaItem& item) const;

    QUndoStack m_undo;
    bool m_dirty = false;        // edits not yet handed to a save
    bool m_saveQueued = false;
    bool m_saving = false;
    bool m_unsaved = false;      // the last save did not store everything
    int m_saveCount = 0;
    SaveReport m_last{true, {}, {}};
    QString m_toldProblem;
    QList<MediaItem> m_orphans;  // stored media no edit refers to any more
};
} // namespace plumleaf
