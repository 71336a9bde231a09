#pragma once
#include "models/book.h"
#include <QCoro/QCoroTask>
#include <QStringList>

namespace plumleaf {
// What one save achieved: whether the store took the library text, and the folders whose
// library copy could not be written. Only a save that did both counts as saved.
struct SaveReport {
    bool stored = false;
    QStringList copiesNotWritten;
    QString keptIn;  // a rescue file holding the library text, when one was written

    bool ok() const { return stored && copiesNotWritten.isEmpty(); }
    explicit operator bool() const { return ok(); }
    // For the user: what was not saved and where; empty when ok().
    QString problem() const;
};

class BookService {
public:
    // The one in-memory library. Screens change it in place and then call save().
    static QList<BookPtr>& books();
    // Replaces books() with the stored library (called once at start-up). Stored data that
    // cannot be read is kept in a rescue file first; see loadNotice().
    static QCoro::Task<void> load();
    // Encodes books() now and stores it. Never throws; the report says what was not written.
    static QCoro::Task<SaveReport> save();

    // What the last load() had to do about unreadable stored books, in words for the user;
    // empty when everything was read.
    static QString loadNotice();
};
} // namespace plumleaf
