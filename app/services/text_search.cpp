/*
 * Makes texts comparable with a plain indexOf and leads each match back to the text it came from.
 * Page texts, through FoldedText, and the typed text, through foldedQuery(), go through the same
 * fold(), so both sides always agree; only FoldedText keeps the origins needed for the way back.
 * BookTextIndex folds the pages when it is built, find() notes just page number and folded offset,
 * and BookFindings::at() turns one such place into an original span when asked. Findings share the
 * index's page vector, so they outlive the index itself. snippetAround() works on original text
 * and takes a span that is already mapped back.
 */
#include "services/text_search.h"
#include <QHash>
#include <algorithm>

namespace plumleaf {
namespace {

// Accents over letters, and the vowel points written over or under Arabic and Hebrew letters.
// Other combining marks (those of the Indic scripts, say) tell words apart and are kept.
bool isDroppedMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
        || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x0591 && c <= 0x05C7)
        || (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}

char32_t plainQuote(char32_t c)
{
    switch (c) {
    case 0x2018: case 0x2019: case 0x201B: case 0x2032: case 0x02BC:
        return U'\'';
    case 0x201C: case 0x201D: case 0x201F: case 0x2033:
        return U'"';
    default:
        return c;
    }
}

// What one character becomes when folded (empty when it is dropped). Not white space.
QString foldOne(char32_t c)
{
    // One cache per thread, so folding needs no lock. Dropped characters are cached too, as empty
    // strings.
    thread_local QHash<char32_t, QString> folded;
    if (const auto hit = folded.constFind(c); hit != folded.constEnd())
        return *hit;
    QString out;
    if (QChar::category(c) != QChar::Other_Format) {
        // Taking the character apart first lets the loop judge each part alone: U+00E9 becomes e
        // and U+0301, the mark is skipped and e remains.
        const QString apart = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
        for (const char32_t part : apart.toUcs4()) {
            if (isDroppedMark(part))
                continue;
            const char32_t plain = plainQuote(part);
            out += QString::fromUcs4(&plain, 1).toCaseFolded();
        }
    }
    // Bounds the memory: once full, the cache keeps what it has and further characters are folded
    // anew each time.
    if (folded.size() < 65536)
        folded.insert(c, out);
    return out;
}

// Folds `text` into `out`; with `origin`, records for each folded unit where its character starts.
// Writes into buffers sized for the common case (one unit for one) and grows them when a
// character unfolds into more.
void fold(QStringView text, QString& out, std::vector<int>* origin)
{
    qsizetype w = out.size();
    out.resize(w + text.size());
    if (origin)
        origin->resize(size_t(w + text.size()));
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    int* from = origin ? origin->data() : nullptr;
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    bool inSpace = false;
    auto room = [&](qsizetype more) {
        if (w + more <= out.size())
            return;
        const qsizetype grown = std::max(out.size() * 2, w + more);
        out.resize(grown);
        // The resize may have moved the buffer, so both raw pointers are fetched again; writing
        // through the old ones would hit freed memory.
        dst = reinterpret_cast<char16_t*>(out.data());
        if (origin) {
            origin->resize(size_t(grown));
            from = origin->data();
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype at = i;
        char32_t c = src[i];
        if (c < 0x80) {
            const bool space = c == ' ' || (c >= '\t' && c <= '\r');
            // Only the first unit of a white space run is written, and it carries the origin: "A",
            // space, line break, space, "b" folds to "a b" with origins 0, 1 and 4.
            if (space && inSpace)
                continue;
            room(1);
            dst[w] = space ? u' ' : char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (from)
                from[w] = int(at);
            ++w;
            inSpace = space;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), src[i + 1]);
            // Steps over the low half; `at` still names the high half, so a span never starts
            // inside the pair.
            ++i;
        }
        if (QChar::isSpace(c)) {
            if (!inSpace) {
                room(1);
                dst[w] = u' ';
                if (from)
                    from[w] = int(at);
                ++w;
            }
            inSpace = true;
            continue;
        }
        const QString folded = foldOne(c);
        room(folded.size());
        for (const QChar unit : folded) {
            dst[w] = unit.unicode();
            if (from)
                from[w] = int(at);
            ++w;
        }
        // A dropped character leaves the run open: space, soft hyphen, space still folds to one
        // space.
        if (!folded.isEmpty())
            inSpace = false;
    }
    out.resize(w);
    if (origin)
        origin->resize(size_t(w));
}

bool isSpaceUnit(QChar c)
{
    return c.isSpace();
}

} // namespace

FoldedText::FoldedText(QStringView original) : m_originalSize(int(original.size()))
{
    fold(original, m_text, &m_origin);
}

// Origins never decrease, so the end is found by walking on to the first unit with a different
// origin. For e, U+0301, a (folded "ea", origins 0 and 2), the stretch (0, 1) gives start 0 and
// end 2, which takes the accent in. A stretch outside the folded text gives an empty span, and one
// that runs past its end is cut there.
TextSpan FoldedText::originalSpan(qsizetype from, qsizetype length) const
{
    const qsizetype n = qsizetype(m_origin.size());
    if (n == 0 || length <= 0 || from < 0 || from >= n)
        return {};
    const int start = m_origin[size_t(from)];
    const int last = m_origin[size_t(std::min(n, from + length) - 1)];
    // The end is where the next original character begins (what was dropped after the last one
    // belongs to it: its accents); several folded units can come from one character.
    qsizetype next = std::min(n, from + length);
    while (next < n && m_origin[size_t(next)] == last)
        ++next;
    const int end = next < n ? m_origin[size_t(next)] : m_originalSize;
    return {start, end - start};
}

// Trimmed again after folding, because a dropped character can shield a space from the first trim:
// soft hyphen, space, "a" folds to " a".
QString foldedQuery(QStringView fieldText)
{
    QString out;
    fold(fieldText.trimmed(), out, nullptr);
    return out.trimmed();
}

QList<TextSpan> findAll(const FoldedText& text, QStringView query)
{
    QList<TextSpan> out;
    // An empty query matches everywhere and would advance the search by zero, so the loop below
    // would never end.
    if (query.isEmpty())
        return out;
    const QStringView haystack(text.text());
    for (qsizetype at = haystack.indexOf(query); at >= 0; at = haystack.indexOf(query, at + query.size()))
        out.append(text.originalSpan(at, query.size()));
    return out;
}

Snippet snippetAround(QStringView text, TextSpan span, int before, int after)
{
    const qsizetype size = text.size();
    const qsizetype start = std::clamp<qsizetype>(span.start, 0, size);
    const qsizetype end = std::clamp<qsizetype>(qsizetype(span.start) + span.length, start, size);
    qsizetype from = std::max<qsizetype>(0, start - before);
    qsizetype to = std::min(size, end + after);
    // Cut at a space: the first whole word after it, the last whole word before it.
    if (from > 0) {
        // Moves forward to the first position that follows a space. In "one two three" with the
        // span at 8 and `before` 6, the cut goes from 2 to 4 and the snippet reads "…two three".
        // With no space before the span, the cut stays inside the word.
        qsizetype s = from;
        while (s < start && !isSpaceUnit(text[s - 1]))
            ++s;
        if (s < start)
            from = s;
    }
    if (to < size) {
        qsizetype e = to;
        while (e > end && !isSpaceUnit(text[e]))
            --e;
        if (e > end)
            to = e;
    }
    // Never half a character made of two units.
    if (from > 0 && text[from].isLowSurrogate())
        ++from;
    if (to < size && to > 0 && text[to - 1].isHighSurrogate())
        --to;

    // White space runs as one space; the mark keeps its place in what is left.
    Snippet out;
    // Shared by the three put() calls below, so a run that crosses the edge of the mark still
    // gives one space.
    bool inSpace = false;
    auto put = [&](QStringView piece) {
        for (const QChar c : piece) {
            if (c.isSpace()) {
                if (!inSpace)
                    out.text += QLatin1Char(' ');
                inSpace = true;
            } else {
                out.text += c;
                inSpace = false;
            }
        }
    };
    if (from > 0)
        out.text += QChar(0x2026);
    put(text.sliced(from, start - from));
    // Must come before the mark's start is taken, or the mark would be one unit too far right.
    if (from == 0 && out.text.startsWith(QLatin1Char(' ')))
        out.text.remove(0, 1);
    out.mark.start = int(out.text.size());
    put(text.sliced(start, end - start));
    out.mark.length = int(out.text.size()) - out.mark.start;
    put(text.sliced(end, to - end));
    if (to < size) {
        // A space that belongs to the mark is kept, since chopping it would leave the mark longer
        // than the text.
        if (out.text.endsWith(QLatin1Char(' ')) && out.text.size() > out.mark.start + out.mark.length)
            out.text.chop(1);
        out.text += QChar(0x2026);
    }
    return out;
}

BookHit BookFindings::at(qsizetype i) const
{
    if (i < 0 || i >= size())
        return {};
    const Place& place = m_places[size_t(i)];
    const detail::IndexedPage& page = (*m_pages)[size_t(place.page)];
    return {page.chapter, page.page, page.chapterIndex, page.pageIndex, page.folded.originalSpan(place.at, m_length)};
}

BookTextIndex::BookTextIndex(const Book& book)
{
    auto pages = std::make_shared<std::vector<detail::IndexedPage>>();
    for (int c = 0; c < book.chapters.size(); ++c) {
        const ChapterPtr& chapter = book.chapters[c];
        for (int p = 0; p < chapter->pages.size(); ++p)
            pages->push_back({chapter, chapter->pages[p], c, p, FoldedText(chapter->pages[p]->content)});
    }
    m_pages = std::move(pages);
}

BookFindings BookTextIndex::find(QStringView fieldText) const
{
    BookFindings out;
    out.m_pages = m_pages;
    const QString query = foldedQuery(fieldText);
    out.m_length = int(query.size());
    if (query.isEmpty())
        return out;
    for (size_t p = 0; p < m_pages->size(); ++p) {
        const QStringView text((*m_pages)[p].folded.text());
        // Comparing the count before and after adds a page once, however many places it holds.
        const size_t before = out.m_places.size();
        for (qsizetype at = text.indexOf(query); at >= 0; at = text.indexOf(query, at + query.size()))
            out.m_places.push_back({int(p), int(at)});
        if (out.m_places.size() > before)
            ++out.m_pageCount;
    }
    return out;
}

} // namespace plumleaf
