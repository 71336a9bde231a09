#pragma once
#include "chapter.h"
#include <optional>
#include <string_view>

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
};
using BookPtr = std::shared_ptr<Book>;

// The library text: a compact JSON array of the books' objects, in list order.
std::string encodeLibrary(const QList<BookPtr>& books);
// The same text, made straight in a QByteArray (a large library is not copied once more).
QByteArray encodeLibraryUtf8(const QList<BookPtr>& books);
// Reads a library text (a JSON array of book objects) held to the rules of parseStoredJson.
// Throws nlohmann parse errors or JsonShapeError.
QList<BookPtr> decodeLibrary(std::string_view text);

// What one reading of a library text found, without throwing.
struct LibraryRead {
    int count = -1;                       // elements of the top-level array; -1 when the text is none
    std::optional<QList<BookPtr>> books;  // none when an element is no book
};
LibraryRead readLibrary(std::string_view text);
} // namespace plumleaf
