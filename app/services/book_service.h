#pragma once
#include "models/book.h"
#include <QCoro/QCoroTask>

namespace plumleaf {
class BookService {
public:
    // The one in-memory library. Screens change it in place and then call save().
    static QList<BookPtr>& books();
    // Replaces books() with the stored library (called once at start-up).
    static QCoro::Task<void> load();
    // Encodes books() now and stores it; true when stored. Never throws.
    static QCoro::Task<bool> save();
};
} // namespace plumleaf
