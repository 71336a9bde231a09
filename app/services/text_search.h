#pragma once
#include "models/book.h"
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace plumleaf {

// A stretch of a text: its first character and its length, in UTF-16 units.
struct TextSpan {
    int start = 0;
    int length = 0;
    bool operator==(const TextSpan&) const = default;
};

// A text made comparable for searching, with the way back to the original. Folding: case folded;
// compatibility forms taken apart (ligatures, full-width letters); accents and the vowel points
// of Arabic and Hebrew dropped; invisible format characters (soft hyphens, joiners) dropped;
// typographic quotes made plain; any run of white space, line breaks included, one space.
class FoldedText {
public:
    FoldedText() = default;
    explicit FoldedText(QStringView original);

    const QString& text() const { return m_text; }
    // Where the folded stretch stands in the original: whole characters, with the accents and
    // invisible characters that belong to them.
    TextSpan originalSpan(qsizetype from, qsizetype length) const;

private:
    QString m_text;
    std::vector<int> m_origin;  // for each folded unit, where its original character starts
    int m_originalSize = 0;
};

// The search text as it is compared: trimmed, then folded like the texts searched.
QString foldedQuery(QStringView fieldText);
// The places of `query` (already folded) in the text, in order and not overlapping.
QList<TextSpan> findAll(const FoldedText& text, QStringView query);

// A short piece of a text around a stretch, on one line (line breaks and runs of spaces become
// one space), cut at spaces where it can be, with "…" where it was cut, and the stretch's place
// in it.
struct Snippet {
    QString text;
    TextSpan mark;
};
Snippet snippetAround(QStringView text, TextSpan span, int before = 40, int after = 80);

// One place in a book's pages where a search text was found.
struct BookHit {
    ChapterPtr chapter;
    PagePtr page;
    int chapterIndex = 0;
    int pageIndex = 0;  // in its chapter
    TextSpan span;      // in the page's text
};

namespace detail {
struct IndexedPage {
    ChapterPtr chapter;
    PagePtr page;
    int chapterIndex;
    int pageIndex;
    FoldedText folded;
};
using IndexedPages = std::shared_ptr<const std::vector<IndexedPage>>;
} // namespace detail

// The places one search found, in book order. Finding them costs two numbers each; a place is
// described (chapter, page, where in its text) only when asked for, so a search of one letter
// that is found a hundred thousand times stays quick.
class BookFindings {
public:
    qsizetype size() const { return qsizetype(m_places.size()); }
    bool isEmpty() const { return m_places.empty(); }
    int pageCount() const { return m_pageCount; }  // how many pages hold a place
    BookHit at(qsizetype i) const;

private:
    friend class BookTextIndex;
    struct Place {
        int page;  // in the index
        int at;    // in its folded text
    };
    detail::IndexedPages m_pages;
    std::vector<Place> m_places;
    int m_length = 0;  // of the folded search text
    int m_pageCount = 0;
};

// Every page of a book, folded once and searched as often as asked. It describes the book as it
// was when made: make it again after the book changes (findings already made stay valid).
class BookTextIndex {
public:
    explicit BookTextIndex(const Book& book);
    // Every place of the search text (as typed), page after page in book order.
    BookFindings find(QStringView fieldText) const;
    int pageCount() const { return int(m_pages->size()); }

private:
    detail::IndexedPages m_pages;
};

} // namespace plumleaf
