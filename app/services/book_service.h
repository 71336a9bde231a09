#pragma once
#include "models/book.h"
#include <QCoro/QCoroTask>

namespace plumleaf {
class BookService {
public:
    // The one in-memory library. Screens change it in place and then call save().
    static QList<BookPtr>& books();
    // Replaces books() with the stored library (called once at start-up). Stored data that
    // cannot be read is kept in a rescue file first; see loadNotice().
    static QCoro::Task<void> load();
    // Encodes books() now and stores it; true when stored. Never throws.
    static QCoro::Task<bool> save();

    // What the last load() had to do about unreadable stored books, in words for the user;
    // empty when everything was read.
    static QString loadNotice();
};
} // namespace plumleaf
