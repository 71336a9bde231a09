// Facts about the writing: words and characters counted as writers count them, and the search
// through a book's pages that ignores case, accents and typographic forms and finds its way back
// to the exact original text.
#include "services/text_search.h"
#include "services/word_count.h"
#include <gtest/gtest.h>

using namespace plumleaf;

namespace {

// Checks word and character counts, text search, snippets and the whole-book index against literal
// expected values. Tables of UTF-8 literals pass through this helper to become QString, so offsets
// and lengths in the search tests count UTF-16 units rather than bytes. Counting is tried first on
// bare text, then on pages, chapters and a book that share page objects. The search tests fold the
// text and the query, find spans, and use those spans to cut from the unfolded original. Snippets
// and the book index are then checked by exact text and position.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// One row of the counting table. Both totals are written by hand, so a new row needs them worked
// out from its text and not copied from a run.
struct CountCase {
    const char* what;
    const char* text;
    int words;
    // Counts what a reader sees as one character, without line breaks. In the emoji row the thumb
    // and its skin tone are one, so fox, space, thumb, space, o and k make 6.
    int characters;
};

TEST(WordCount, CountsTextsTheWayWritersDo)
{
    // Rows come in near pairs that fix a rule from both sides: "state-of-the-art" is one word,
    // while "no--never" is two and "twenty- five" is two. Scripts mix within a text: "Fox", two
    // Chinese characters and "runs" give 1 + 2 + 1 = 4 words. A letter after a hex escape is
    // sometimes written as \x65, because a plain "e" would be read as one more hex digit of the
    // escape.
    const CountCase cases[] = {
        {"nothing", "", 0, 0},
        {"a plain sentence", "Snow fell softly.", 3, 17},
        {"runs of spaces and blank lines", "  Snow   fell\n\n\nsoftly ", 3, 20},
        {"line breaks of every kind are no characters", "one\ntwo\r\nthree\u2029four", 4, 15},
        {"punctuation alone is no word", "... !!! \xe2\x80\x94 ?", 0, 11},
        {"emoji are characters, not words", "\xf0\x9f\xa6\x8a \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok", 1, 6},
        {"hyphenated words are one word", "A well-known, state-of-the-art idea.", 4, 36},
        {"a double hyphen or a dash parts words", "no--never, no\xe2\x80\x94never, no \xe2\x80\x93 never", 6, 31},
        {"a hyphen with a space is no join", "twenty- five", 2, 12},
        {"apostrophes inside words", "Don't stop: it's the fox\xe2\x80\x99s lantern.", 6, 35},
        {"apostrophes at the edges", "'Tis the dogs' bowl", 4, 19},
        {"numbers are words, with their points and commas", "In 1999 it cost $3.50, or 12,000 coins (50%).", 9, 45},
        {"a date written with hyphens", "Due 2026-12-16.", 2, 15},
        {"accents, precomposed or combining", "Cr\xc3\xa8me bru\xcc\x82le\xcc\x81\x65", 2, 12},
        {"Greek", "\xce\x97 \xce\xb1\xce\xbb\xce\xb5\xcf\x80\xce\xbf\xcf\x8d \xce\xba\xcf\x81\xce\xb1\xcf\x84\xce\xac "
                  "\xce\xad\xce\xbd\xce\xb1 \xcf\x86\xce\xb1\xce\xbd\xce\xac\xcf\x81\xce\xb9.", 5, 26},
        {"Cyrillic", "\xd0\x9b\xd0\xb8\xd1\x81\xd0\xb0 \xd0\xbd\xd0\xb5\xd1\x81\xd1\x91\xd1\x82 "
                     "\xd1\x84\xd0\xbe\xd0\xbd\xd0\xb0\xd1\x80\xd1\x8c.", 3, 18},
        {"Arabic with its vowel points", "\xd9\x83\xd9\x8e\xd8\xaa\xd9\x8e\xd8\xa8\xd9\x8e "
                                         "\xd8\xa7\xd9\x84\xd9\x88\xd9\x8e\xd9\x84\xd8\xaf\xd9\x8f", 2, 9},
        {"Chinese: every character a word", "\xe7\x8b\x90\xe7\x8b\xb8\xe6\x8f\x90\xe7\x9d\x80\xe7\x81\xaf\xe7\xac\xbc\xe3\x80\x82", 6, 7},
        {"Japanese kana and kanji", "\xe3\x81\x8d\xe3\x81\xa4\xe3\x81\xad\xe3\x81\xaf\xe6\xa3\xae\xe3\x81\xb8", 6, 6},
        {"Latin and Chinese side by side", "Fox \xe7\x8b\x90\xe7\x8b\xb8 runs", 4, 11},
        {"Korean is parted by spaces", "\xec\x97\xac\xec\x9a\xb0\xea\xb0\x80 \xeb\x93\xb1\xeb\xb6\x88\xec\x9d\x84 "
                                       "\xeb\x93\xa4\xea\xb3\xa0", 3, 10},
    };
    // A failed EXPECT does not stop the loop, so one run reports each failing row, named by its
    // description.
    for (const CountCase& c : cases) {
        const QString text = u(c.text);
        EXPECT_EQ(countWords(text), c.words) << c.what;
        EXPECT_EQ(countCharacters(text), c.characters) << c.what;
        // The combined count must agree with the two separate ones. The extra parentheses keep the
        // preprocessor from splitting the macro argument at the comma inside the braces.
        EXPECT_EQ(countText(text), (TextCounts{c.words, c.characters})) << c.what;
    }
}

TEST(WordCount, PagesChaptersAndBooksFollowTheirText)
{
    // The test keeps its own pointers to both pages, so a later edit through them is seen by the
    // chapter and the book as well.
    auto first = std::make_shared<PageModel>(QStringLiteral("One"), u("Snow fell."));
    auto second = std::make_shared<PageModel>(QStringLiteral("Two"), u("The fox listened for the ice."));
    auto chapter = std::make_shared<Chapter>(QStringLiteral("Winter"), QList<PagePtr>{first, second});
    Book book(QStringLiteral("Tales"), {}, {}, {chapter, std::make_shared<Chapter>(QStringLiteral("Empty"))});
    EXPECT_EQ(pageWords(first), 2);
    // 2 words from the first page and 6 from the second; the empty chapter adds none to the book's
    // total below.
    EXPECT_EQ(chapterWords(*chapter), 8);
    EXPECT_EQ(bookWords(book), 8);

    // A count already made is not kept past a change of the text, in place or replaced.
    first->content.append(u(" And more snow."));
    // The page's 2 words plus the 3 appended. The page was counted before the edit, so a stale
    // count would still give 2.
    EXPECT_EQ(pageWords(first), 5);
    second->content = QString();
    // The second page now holds a null string and counts 0, which leaves only the first page's 5.
    EXPECT_EQ(bookWords(book), 5);
    EXPECT_EQ(pageWords(nullptr), 0);
}

// One row of the search table. An empty list of places means that the query must match nothing.
struct FindCase {
    const char* what;
    const char* text;
    const char* query;
    QStringList found;  // the original text of each place found
};

TEST(TextSearch, IgnoresCaseAccentsAndTypographyAndFindsTheOriginalBack)
{
    // The expected text may differ in length from the query: "fire" finds a ligature followed by
    // "re", 3 units for 4 letters. Places are taken left to right without overlap, so "aa" in
    // "aaaaa" matches at 0 and 2 and leaves the last letter over. Arabic vowel points are ignored,
    // but Devanagari vowel signs must still count, since dropping them would make different words
    // equal.
    const FindCase cases[] = {
        {"trimmed, any case", "The Fox and the fox", "  FOX ", {u("Fox"), u("fox")}},
        {"accents on either side", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 and creme", "CREME", {u("Cr\xc3\xa8me"), u("creme")}},
        {"an accented search finds plain letters", "resume", "r\xc3\xa9sum\xc3\xa9", {u("resume")}},
        {"combining accents belong to their letter", "Cre\xcc\x80me", "creme", {u("Cre\xcc\x80me")}},
        {"ligatures and full-width letters", "The \xef\xac\x81re of the \xef\xbc\xa6\xef\xbc\xaf\xef\xbc\xb8", "fire",
         {u("\xef\xac\x81re")}},
        {"full-width letters", "\xef\xbc\xa6\xef\xbc\xaf\xef\xbc\xb8!", "fox", {u("\xef\xbc\xa6\xef\xbc\xaf\xef\xbc\xb8")}},
        {"typographic apostrophes and quotes", "the fox\xe2\x80\x99s \xe2\x80\x9clantern\xe2\x80\x9d", "fox's \"lantern\"",
         {u("fox\xe2\x80\x99s \xe2\x80\x9clantern\xe2\x80\x9d")}},
        {"white space and line breaks", "for the\n   ice to sing", "the ice", {u("the\n   ice")}},
        {"soft hyphens are invisible", "co\xc2\xad" "operate", "cooperate", {u("co\xc2\xad" "operate")}},
        {"Greek final sigma and tonos", "\xce\xbf\xce\xb4\xcf\x8c\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         {u("\xce\xbf\xce\xb4\xcf\x8c\xcf\x82")}},
        {"Cyrillic yo", "\xd0\x9b\xd0\xb8\xd1\x81\xd0\xb0 \xd0\xbd\xd0\xb5\xd1\x81\xd1\x91\xd1\x82",
         "\xd0\xbd\xd0\xb5\xd1\x81\xd0\xb5\xd1\x82", {u("\xd0\xbd\xd0\xb5\xd1\x81\xd1\x91\xd1\x82")}},
        {"Arabic vowel points", "\xd9\x83\xd9\x8e\xd8\xaa\xd9\x8e\xd8\xa8\xd9\x8e", "\xd9\x83\xd8\xaa\xd8\xa8",
         {u("\xd9\x83\xd9\x8e\xd8\xaa\xd9\x8e\xd8\xa8\xd9\x8e")}},
        {"dotted capital I", "\xc4\xb0stanbul", "istanbul", {u("\xc4\xb0stanbul")}},
        {"after characters of two units", "\xf0\x9f\xa6\x8a Fox \xf0\x9f\xa6\x8a fox", "fox", {u("Fox"), u("fox")}},
        {"places do not overlap", "aaaaa", "aa", {u("aa"), u("aa")}},
        {"Devanagari vowel signs tell words apart", "\xe0\xa4\x95\xe0\xa4\xbf", "\xe0\xa4\x95\xe0\xa4\xbe", {}},
        {"a search of blanks finds nothing", "a b", "   ", {}},
    };
    for (const FindCase& c : cases) {
        const QString text = u(c.text);
        QStringList found;
        // Matching runs on folded text, yet the spans must be offsets into the original, since
        // they are used to cut from it here.
        for (const TextSpan& span : findAll(FoldedText(text), foldedQuery(u(c.query))))
            found << text.mid(span.start, span.length);
        // Comparing whole lists makes a missing, surplus or misordered place fail, not just a
        // wrong one.
        EXPECT_EQ(found, c.found) << c.what;
    }
}

TEST(TextSearch, SnippetsCutAtSpacesAndMarkThePlace)
{
    const QString text = u("Long before dawn the fox woke.\nShe took the lantern from its hook\n\nand went out "
                           "into the snow, where the brook had frozen hard in the night.");
    const qsizetype at = text.indexOf(u("lantern"));
    // The place starts at unit 44, so 20 units of room reach back to 24, the space before "woke.";
    // 25 units past its end at 51 reach 76, just after the space that follows "went".
    const Snippet s = snippetAround(text, {int(at), 7}, 20, 25);
    EXPECT_EQ(s.text, u("\xe2\x80\xa6woke. She took the lantern from its hook and went\xe2\x80\xa6"));
    // The mark counts within the snippet, not the source: the ellipsis and the shortened beginning
    // move "lantern" from 44 to 20.
    EXPECT_EQ(s.text.mid(s.mark.start, s.mark.length), u("lantern"));

    // At the start of the text there is nothing to leave out before the place.
    const Snippet first = snippetAround(text, {0, 4}, 20, 10);
    // Ten units after "Long" end inside "dawn", so the cut falls back to the space before that
    // word.
    EXPECT_EQ(first.text, u("Long before\xe2\x80\xa6"));
    // With no ellipsis in front, the mark keeps its source position.
    EXPECT_EQ(first.mark, (TextSpan{0, 4}));

    // Text without spaces is cut where the room ends, never inside a character of two units.
    const QString fox = u("\xf0\x9f\xa6\x8a\xf0\x9f\xa6\x8a\xf0\x9f\xa6\x8a\xe7\x8b\x90\xe7\x8b\xb8\xf0\x9f\xa6\x8a\xf0\x9f\xa6\x8a");
    // Each emoji takes two units, so the place starts at 6. Three units back is 3, inside the
    // second emoji, and the cut moves in to 4; three units on from 8 is 11, also inside one, and
    // moves in to 10. One whole emoji remains on each side.
    const Snippet cjk = snippetAround(fox, {6, 2}, 3, 3);
    EXPECT_EQ(cjk.text, u("\xe2\x80\xa6\xf0\x9f\xa6\x8a\xe7\x8b\x90\xe7\x8b\xb8\xf0\x9f\xa6\x8a\xe2\x80\xa6"));
    EXPECT_EQ(cjk.text.mid(cjk.mark.start, cjk.mark.length), u("\xe7\x8b\x90\xe7\x8b\xb8"));
}

TEST(TextSearch, BookIndexListsPlacesInBookOrder)
{
    auto page = [](const char* title, const char* text) { return std::make_shared<PageModel>(u(title), u(text)); };
    auto woods = std::make_shared<Chapter>(QStringLiteral("Woods"),
                                           QList<PagePtr>{page("Brook", "The owl slept."), page("Mill", "No birds.")});
    auto hill = std::make_shared<Chapter>(QStringLiteral("Hill"), QList<PagePtr>{page("Top", "An OWL, and an \xc3\xb3wl.")});
    const Book book(QStringLiteral("Tales"), {}, {}, {woods, hill});
    const BookTextIndex index(book);
    // The index counts all pages it holds, including "Mill", which has no match; the findings
    // below count only the 2 pages with a match.
    EXPECT_EQ(index.pageCount(), 3);

    const BookFindings hits = index.find(u(" Owl"));
    // ASSERT ends the test here on a wrong size, so the lookups by position below do not run on a
    // list of another length.
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits.pageCount(), 2);
    // Compares pointers: a finding refers to the book's own page object, not to a copy.
    EXPECT_EQ(hits.at(0).page, woods->pages[0]);
    EXPECT_EQ(hits.at(0).chapter, woods);
    EXPECT_EQ(hits.at(0).span, (TextSpan{4, 3}));
    // Both indexes start at 0, and the page index restarts in each chapter: "Top" is the third
    // page of the book but page 0 of chapter 1.
    EXPECT_EQ((std::pair{hits.at(1).chapterIndex, hits.at(1).pageIndex}), (std::pair{1, 0}));
    EXPECT_EQ(hits.at(1).span, (TextSpan{3, 3}));
    // The second match on the same page is a finding of its own, and its accented letter is a
    // single unit, so the length stays 3.
    EXPECT_EQ(hits.at(2).span, (TextSpan{15, 3}));
    // Asking one past the last finding yields an entry with a null page.
    EXPECT_EQ(hits.at(3).page, nullptr);
    EXPECT_TRUE(index.find(u("   ")).isEmpty());
    EXPECT_TRUE(index.find(u("heron")).isEmpty());
}

} // namespace
