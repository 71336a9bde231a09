#pragma once
#include "models/book.h"
#include <QString>
#include <QStringView>

namespace plumleaf {

// Words and characters counted the way writers count them:
// - a word is a run between Unicode word boundaries that holds a letter or a digit ("3.14",
//   "don't", "l’eau" are one word each; punctuation and emoji alone are none);
// - words joined by one hyphen are one word ("well-known"); dashes and slashes part words;
// - every Chinese or Japanese character is a word of its own, as those writers count them;
// - characters are what a reader sees as one (a letter with its accents, an emoji with its
//   modifiers), spaces included, line breaks not.
struct TextCounts {
    int words = 0;
    int characters = 0;
    bool operator==(const TextCounts&) const = default;
};

int countWords(QStringView text);
int countCharacters(QStringView text);
TextCounts countText(QStringView text);

// The words of a page, a chapter or a book. A page's count is kept and worked out again only
// when its text has changed, so a list of counts can be redrawn as often as it likes.
int pageWords(const PagePtr& page);
int chapterWords(const Chapter& chapter);
int bookWords(const Book& book);

} // namespace plumleaf
