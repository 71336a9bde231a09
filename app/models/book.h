#pragma once
#include "chapter.h"

namespace plumleaf {
// Records are shared pointers so a screen can keep the record it shows while lists change.
struct Book {
    QString title;
    QString description;
    QString author;
    QList<ChapterPtr> chapters;

    Book(QString title = {}, QString description = {}, QString author = {}, QList<ChapterPtr> chapters = {})
        : title(std::move(title)), description(std::move(description)), author(std::move(author)),
          chapters(std::move(chapters)) {}

    Json toJson() const;
    static std::shared_ptr<Book> fromJson(const Json& object);
};
using BookPtr = std::shared_ptr<Book>;

// The library text: a compact JSON array of the books' objects, in list order.
std::string encodeLibrary(const QList<BookPtr>& books);
// Parses a library text (a JSON array of book objects). Throws nlohmann parse errors or JsonShapeError.
QList<BookPtr> decodeLibrary(const std::string& text);
// The books of an already parsed library array. Throws JsonShapeError.
QList<BookPtr> decodeLibraryJson(const Json& parsed);
} // namespace plumleaf
