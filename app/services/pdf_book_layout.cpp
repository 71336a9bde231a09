/*
 * Turns the plain values of a book into a PDF document made of a centred title page, a table of
 * contents and the body. layoutBookDocument adds the three parts in that order, and a separate
 * helper builds the elements of each. The contents and the body walk the chapters and pages
 * independently, so a contents entry reaches its page only because both walks compute the same
 * destination name. Nothing is kept between calls.
 */
#include "services/pdf_book_layout.h"

namespace plumleaf {
namespace {

using namespace pdf;

// In points: 2 / 2.54 inches times 72 is about 56.7.
constexpr double kTwoCentimetres = 2.0 / 2.54 * 72;
constexpr double kBodyMargin = 48;
constexpr double kPictureHeight = 220;

bool hasVisibleText(const QString& s) { return !s.trimmed().isEmpty(); }

// The serial runs through the whole book and does not restart per chapter: chapters of two pages
// and one page give c0p0, c0p1 and c1p2.
QString destinationName(qsizetype chapter, qsizetype serial)
{
    return QStringLiteral("c%1p%2").arg(chapter).arg(serial);
}

ElementPtr titleColumn(const PdfBookEntry& book)
{
    std::vector<ElementPtr> parts {
        text(book.title.isEmpty() ? QStringLiteral("Untitled") : book.title, {32, true, false, Align::Centre}),
        gap(16),
        text(book.author.isEmpty() ? QStringLiteral("Unknown author") : book.author, {18, false, false, Align::Centre}),
    };
    if (hasVisibleText(book.description)) {
        parts.push_back(gap(28));
        parts.push_back(text(book.description, {12, false, false, Align::Centre}));
    }
    return centred(column(std::move(parts)));
}

std::vector<ElementPtr> contents(const PdfBookEntry& book)
{
    std::vector<ElementPtr> out {text(QStringLiteral("Table of Contents"), {24, true}), gap(18)};
    qsizetype serial = 0;
    for (qsizetype c = 0; c < book.chapters.size(); ++c) {
        const PdfChapterEntry& chapter = book.chapters[c];
        ElementPtr entry = padding({0, 10, 0, 4}, text(chapter.title, {14, true}));
        // A chapter without pages has no entry of its own below it, so it is not tied to the next
        // chapter's line.
        out.push_back(chapter.pages.isEmpty() ? entry : keptWithNext(entry));
        // The serial must advance once per page, in the same order as in body, or links would
        // point at the wrong page.
        for (const PdfPageEntry& page : chapter.pages)
            out.push_back(padding({16, 0, 0, 4}, linked(destinationName(c, serial++), text(page.title, {12, false, true}))));
    }
    return out;
}

std::vector<ElementPtr> body(const PdfBookEntry& book)
{
    if (book.chapters.isEmpty())
        return {text(QStringLiteral("This book has no pages yet."), {12})};
    std::vector<ElementPtr> out;
    qsizetype serial = 0;
    for (qsizetype c = 0; c < book.chapters.size(); ++c) {
        const PdfChapterEntry& chapter = book.chapters[c];
        // A chapter header and a page title never end a page: each moves on with what follows it.
        out.push_back(keptWithNext(header(text(chapter.title, {22, true}))));
        for (const PdfPageEntry& page : chapter.pages) {
            // A title with neither visible text nor media is not tied to what follows, which would
            // belong to the next page entry.
            const bool hasBody = hasVisibleText(page.content) || !page.media.isEmpty();
            out.push_back(keptWithNext(anchored(destinationName(c, serial++), gap(8))));
            out.push_back(hasBody ? keptWithNext(text(page.title, {16, true})) : text(page.title, {16, true}));
            out.push_back(hasBody ? keptWithNext(gap(8)) : gap(8));
            if (hasVisibleText(page.content)) {
                out.push_back(text(page.content, {12}));
                out.push_back(gap(10));
            }
            for (const PdfMediaEntry& item : page.media) {
                if (item.picture)
                    out.push_back(padding({0, 0, 0, 8}, picture(item.picture, 0, kPictureHeight)));
                else
                    out.push_back(padding({0, 0, 0, 6}, text(pdfMediaLabel(item.kind, item.name), {12})));
            }
            out.push_back(gap(18));
        }
    }
    return out;
}
} // namespace

QSizeF pdfPictureBox()
{
    // The export prepares pictures for this box and puts it in their cache key, so it has to use
    // the same margin and height as the body. On A4, about 595 points wide, it is roughly 499 by
    // 220.
    return {PageFormat::a4().width - 2 * kBodyMargin, kPictureHeight};
}

QString pdfMediaLabel(const QString& kind, const QString& name)
{
    // Also the label for any kind not matched below.
    QString label = QStringLiteral("Image");
    if (kind == QLatin1String("gif"))
        label = QStringLiteral("GIF");
    else if (kind == QLatin1String("audio"))
        label = QStringLiteral("Audio");
    else if (kind == QLatin1String("video"))
        label = QStringLiteral("Video");
    return label + QStringLiteral(": ") + name;
}

Document layoutBookDocument(const PdfBookEntry& book)
{
    Document doc;
    const PageFormat a4 = PageFormat::a4();
    doc.addPage(a4, Edges::all(kTwoCentimetres), titleColumn(book));
    doc.addFlow(a4, Edges::all(kTwoCentimetres), contents(book));
    doc.addFlow(a4, Edges::all(kBodyMargin), body(book));
    return doc;
}
} // namespace plumleaf
