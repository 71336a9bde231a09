/*
 * Counts words and characters along Unicode text boundaries. countWords() walks the word segments
 * and carries two flags from one to the next to join hyphenated words, while countCharacters()
 * walks graphemes. Chapter and book totals add up pageWords(), which keeps its results in one
 * static map, so only pages whose text changed are counted again. That map has no lock: the page,
 * chapter and book counts must be called from one thread at a time.
 */
#include "services/word_count.h"
#include <QTextBoundaryFinder>
#include <unordered_map>

namespace plumleaf {
namespace {

bool isJoiningHyphen(QStringView segment)
{
    if (segment.size() != 1)
        return false;
    const char16_t c = segment.front().unicode();
    return c == u'-' || c == u'\u2010' || c == u'\u2011';
}

bool isIdeographic(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

struct Segment {
    int ideographs = 0;    // Chinese and Japanese characters: a word each
    bool lettered = false;  // a letter or digit of any other script
};

Segment lookAt(QStringView segment)
{
    Segment out;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        char32_t c = segment[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < segment.size() && segment[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(segment[i].unicode(), segment[i + 1].unicode());
            ++i;
        }
        // Spaces, punctuation and marks add nothing, so a segment made only of these is no word.
        if (!QChar::isLetterOrNumber(c))
            continue;
        if (isIdeographic(c))
            ++out.ideographs;
        else
            out.lettered = true;
    }
    return out;
}

bool isLineBreak(QStringView grapheme)
{
    // The first unit is enough, because a carriage return and line feed form one grapheme.
    const char16_t c = grapheme.front().unicode();
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\v' || c == u'\f';
}

} // namespace

int countWords(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int words = 0;
    bool afterWord = false;    // the segment before was a lettered word
    bool joinPending = false;  // ...and then one hyphen: the next word goes with it
    qsizetype start = 0;
    // The finder returns -1 past the end, which stops the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        const QStringView segment = text.sliced(start, end - start);
        if (isJoiningHyphen(segment)) {
            // "well-known" counts one: "well" sets afterWord, the hyphen turns it into
            // joinPending, and "known" adds nothing. A second hyphen finds afterWord false, so
            // "well--known" counts two.
            joinPending = afterWord;
            afterWord = false;
            continue;
        }
        const Segment s = lookAt(segment);
        if (s.ideographs == 0 && !s.lettered) {
            // A space or other mark breaks the join, so "well- known" counts two.
            afterWord = joinPending = false;
            continue;
        }
        // A segment can hold several ideographs: カメラ adds three. A pending hyphen holds back only
        // the lettered word.
        words += s.ideographs + ((s.lettered && !joinPending) ? 1 : 0);
        afterWord = s.lettered;
        joinPending = false;
    }
    return words;
}

int countCharacters(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary())
        if (!isLineBreak(text.sliced(start, end - start)))
            ++characters;
    return characters;
}

TextCounts countText(QStringView text)
{
    return {countWords(text), countCharacters(text)};
}

int pageWords(const PagePtr& page)
{
    if (!page)
        return 0;
    // Keyed by the record; the kept text shares the page's, so an unchanged text is recognised
    // without comparing it, and any change to the page's text leaves the two apart (copy on write).
    struct Kept {
        std::weak_ptr<PageModel> page;
        QString text;
        int words = 0;
    };
    static std::unordered_map<const PageModel*, Kept> kept;
    auto it = kept.find(page.get());
    // The weak pointer must still lead to this very page, since a new page can get the address of
    // a deleted one.
    if (it != kept.end() && it->second.page.lock() == page && it->second.text.isSharedWith(page->content))
        return it->second.words;
    // Removes only entries whose page is gone, so the map can stay above this size while more
    // pages are alive.
    if (kept.size() > 4096) {
        for (auto i = kept.begin(); i != kept.end();)
            i = i->second.page.expired() ? kept.erase(i) : std::next(i);
    }
    const int words = countWords(page->content);
    kept[page.get()] = {page, page->content, words};
    return words;
}

int chapterWords(const Chapter& chapter)
{
    int words = 0;
    for (const PagePtr& page : chapter.pages)
        words += pageWords(page);
    return words;
}

int bookWords(const Book& book)
{
    int words = 0;
    for (const ChapterPtr& chapter : book.chapters)
        words += chapterWords(*chapter);
    return words;
}

} // namespace plumleaf
