// The document writer on its own: metrics, wrapping, pagination, serialisation and pictures,
// checked against qpdf and poppler.
#include "pdf/pdf_check.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object_writer.h"
#include "pdf/winansi.h"
#include "pdf_tools.h"
#include "picture_bombs.h"
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <functional>
#include <initializer_list>
#include <thread>

using namespace plumleaf;
using namespace plumleaf::pdf;
using plumleaf::test::PdfScratch;

namespace {

// Builds small documents from layout elements, then compares three views of each result: the draw
// operations held in the document's pages, the raw bytes of the saved file, and what outside tools
// extract or render from it. The helpers below make the inputs, among them JPEG and PNG files
// assembled byte by byte where Qt's writers can't produce the form needed, and reduce pages to
// plain lines of text. A test adds content first, saves next, and runs tools only on the saved
// file. Tests share no changing state: documents and scratch folders are local to them.
const PageFormat kA4 = PageFormat::a4();

// The text lines of a block as WinAnsi bytes, runs on one line joined, boxes as '#'.
QList<QByteArray> lines(const Block& block)
{
    // The map sorts by baseline, and y grows downwards, so lines come out top to bottom. Runs join
    // only if their baselines are exactly equal doubles, and they join in drawing order, not by x.
    // A blank line has no operation and therefore no entry here.
    QMap<double, QByteArray> byLine;
    for (const DrawOp& op : block.ops) {
        if (op.kind == DrawOp::Kind::Text)
            byLine[op.baseline] += op.bytes;
        else if (op.kind == DrawOp::Kind::Placeholder)
            byLine[op.baseline] += '#';
    }
    return byLine.values();
}

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of the save is ignored on purpose of the callers: a format this Qt cannot write
    // leaves the array empty, and the upright-picture test skips such a case.
    image.save(&buffer, format, 95);
    return bytes;
}

// A JPEG carrying an EXIF orientation tag (Qt does not write one).
QByteArray jpegWithOrientation(const QImage& image, int orientation)
{
    QByteArray jpeg = encode(image, "JPEG");
    // A big-endian TIFF header whose first directory is at offset 8, holding one entry: tag 0x0112
    // (orientation), type 3 (16-bit), count 1. The explicit length of 18 is needed because the
    // literal contains zero bytes that would otherwise end it.
    QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
    // The value is a 16-bit number at the left of a four-byte field, high byte first. The two
    // bytes after it pad the field, and four more give the offset of the next directory.
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0\0\0\0", 6);  // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker. Here the payload is 6 +
    // 26 = 32 bytes, so 34 is written, as 0x00 0x22.
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xFF);
    app1 += payload;
    // Offset 2 is just behind the start-of-image marker, which must stay first in the file.
    return jpeg.insert(2, app1);
}

// Four coloured quadrants, so every turn and mirror shows.
QImage quadrants(int w, int h, bool alpha = false)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    // The right and lower parts take w - w / 2 and h - h / 2, so an odd size leaves no uncovered
    // column or row.
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, alpha ? QColor(255, 255, 0, 0) : QColor(Qt::yellow));
    return image;
}

// Compares channel by channel and ignores alpha. The wide default leaves room for JPEG loss and
// for the renderer's scaling, yet still tells the quadrant colours apart.
bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString colourName(QRgb c) { return QColor(c).name(); }

// Takes ints so that values above 127 can be listed without narrowing errors; each keeps its low
// eight bits.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

QByteArray bigEndian(quint32 n) { return bytesOf({int(n >> 24), int(n >> 16) & 0xFF, int(n >> 8) & 0xFF, int(n & 0xFF)}); }

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    // The checksum covers the type and the data but not the length, and the length counts the data
    // alone. An empty chunk such as IEND therefore has length 0 and still a checksum over its four
    // letters.
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32Of(typed));
}

// An 8-bit PNG with transparency (RGBA, or grey and alpha) whose rows take the five row filters in
// turn, its data split over two IDAT chunks.
QByteArray filteredPng(int w, int h, bool grey, const std::function<QRgb(int, int)>& pixel)
{
    // Also the distance in bytes to the same channel of the pixel on the left, which the filters
    // predict from. Grey images take their sample from the red channel.
    const int channels = grey ? 2 : 4;
    // The row above the first one counts as zeros, as the PNG filters require.
    QByteArray raw, prior(w * channels, 0);
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = pixel(x, y);
            row += grey ? bytesOf({qRed(c), qAlpha(c)}) : bytesOf({qRed(c), qGreen(c), qBlue(c), qAlpha(c)});
        }
        // Filter numbers are 0 none, 1 left, 2 above, 3 average and 4 Paeth. The number is stored
        // as the first byte of its row, so a row takes w * channels + 1 bytes.
        const int filter = y % 5;
        raw += char(filter);
        for (int i = 0; i < row.size(); ++i) {
            // The neighbours are a to the left, b above and c above left; those outside the image
            // count as 0.
            const int a = i >= channels ? uchar(row[i - channels]) : 0, b = uchar(prior[i]),
                      c = i >= channels ? uchar(prior[i - channels]) : 0;
            // Distances of the Paeth estimate a + b - c from each neighbour, simplified: the
            // estimate minus a is b - c, minus b is a - c, and minus c is a + b - 2c.
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            // All five predictions are computed and the filter number picks one. Ties in the last
            // go to a first, then to b; a decoder uses the same order, so another one would give
            // wrong pixels.
            const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            // The difference wraps modulo 256: a sample of 10 predicted as 20 is stored as 246,
            // and adding 20 back gives 10 again.
            raw += char(uchar(row[i]) - predicted[filter]);
        }
        // Prediction works on the unfiltered samples, so the row is kept as it was before
        // filtering.
        prior = row;
    }
    const QByteArray data = deflateBytes(raw, 6);
    const QByteArray header = bigEndian(quint32(w)) + bigEndian(quint32(h)) + bytesOf({8, grey ? 4 : 6, 0, 0, 0});
    // The cut falls in the middle of one zlib stream. Neither half inflates by itself, so a reader
    // has to join the chunks before it decodes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data.left(data.size() / 2))
        + pngChunk("IDAT", data.mid(data.size() / 2)) + pngChunk("IEND", {});
}
} // namespace

TEST(PdfWriter, WinAnsiCodesAndHelveticaWidths)
{
    struct Case {
        char32_t codePoint;
        // -1 stands for a character the encoding lacks. The table mixes codes equal to the code
        // point (é), codes moved into 0x80 to 0x9F (the curly quotes, €) and control characters
        // that must not pass through as themselves.
        int code;
    } cases[] = {{U'A', 65}, {U'~', 126}, {0x201C, 0x93}, {0x2019, 0x92}, {0x2014, 0x97}, {0x2026, 0x85}, {0x20AC, 0x80},
        {0x0160, 0x8A}, {0x0152, 0x8C}, {0x2122, 0x99}, {0x00E9, 0xE9}, {0x00A0, 0xA0}, {0x7F, -1}, {0x0080, -1},
        {0x0081, -1}, {0x2192, -1}, {0x4E2D, -1}, {0x1F600, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(winAnsiCode(c.codePoint), c.code) << std::hex << unsigned(c.codePoint);

    // Standard Helvetica metrics: H e l l o = 722 556 222 222 556; bold W = 944, € = 556.
    EXPECT_DOUBLE_EQ(textWidth(QStringLiteral("Hello"), 10, false), 22.78);
    // Bold has widths of its own: l is 278 instead of 222 and o is 611 instead of 556, giving
    // 24.45 points at size 10 against 22.78 for the regular face.
    EXPECT_DOUBLE_EQ(textWidth(QStringLiteral("Hello"), 10, true), (722 + 556 + 278 + 278 + 611) / 100.0);
    EXPECT_DOUBLE_EQ(textWidth(QStringLiteral("“€”"), 12, false), (333 + 556 + 333) * 0.012);
    // A character outside WinAnsi is a placeholder half the font size wide; a soft hyphen in a
    // line takes no room.
    EXPECT_DOUBLE_EQ(textWidth(QStringLiteral("中"), 20, false), 10);
    EXPECT_DOUBLE_EQ(textWidth(QStringLiteral("ab\u00ADcd"), 10, false), textWidth(QStringLiteral("abcd"), 10, false));
}

TEST(PdfWriter, WrapsAtSpacesKeepsBreaksAndSplitsLongWords)
{
    // The exact width of two words. A line that fills its width to the last fraction must still
    // fit, while one point less has to break it.
    const double w = textWidth(QStringLiteral("aaa bbb"), 12, false);
    struct Case {
        QString content;
        double width;
        // Lines as the helper above reports them, so a blank line is absent and a placeholder is
        // '#'. The space at which a line breaks belongs to neither line. In the last case
        // "plumtree" alone would fit, but not with its hyphen, so the break falls back to "plum-".
        QList<QByteArray> expected;
    } cases[] = {
        {QStringLiteral("aaa bbb ccc"), w, {"aaa bbb", "ccc"}},
        {QStringLiteral("aaa bbb bbb"), w - 1, {"aaa", "bbb", "bbb"}},
        {QStringLiteral("aaa\r\nbbb\rccc\n\nddd"), 500, {"aaa", "bbb", "ccc", "ddd"}},  // blank line: no run, still a line
        {QStringLiteral("aaaaaaaaaa"), textWidth(QStringLiteral("aaaa"), 12, false), {"aaaa", "aaaa", "aa"}},
        {QStringLiteral("  lead"), 500, {"  lead"}},
        {QStringLiteral("a中b 😀\u200D\uFE0F"), 500, {"a#b #"}},
        {QStringLiteral("e\u0301 “q”"), 500, {"\xE9 \x93q\x94"}},
        // A soft hyphen prints only where the line breaks after it, and the hyphen must fit too.
        {QStringLiteral("plum\u00ADtree\u00ADleaf"), 500, {"plumtreeleaf"}},
        {QStringLiteral("plum\u00ADtree\u00ADleaf"), textWidth(QStringLiteral("plumtree-"), 12, false), {"plumtree-", "leaf"}},
        {QStringLiteral("plum\u00ADtree\u00ADleaf"), textWidth(QStringLiteral("plumtree"), 12, false), {"plum-", "treeleaf"}},
    };
    for (const Case& c : cases) {
        // The height of 1000 is ample for these texts, so only the width decides the breaks.
        const Block block = text(c.content, {12})->layout({c.width, 1000});
        EXPECT_EQ(lines(block), c.expected) << c.content.toStdString();
    }
    // Every paragraph, blank ones included, takes a line.
    const Block blank = text(QStringLiteral("aaa\n\nbbb"), {12})->layout({500, 1000});
    // The helper cannot see an empty line, so the height is what proves that it takes up room.
    EXPECT_DOUBLE_EQ(blank.height, 3 * lineHeight(12));
}

TEST(PdfWriter, PlaceholderIsAStrokedBoxWithDiagonals)
{
    Document doc;
    // A character the font encoding lacks, at size 20: the box is half the size wide and the full
    // size high.
    doc.addFlow(kA4, Edges::all(48), {text(QStringLiteral("中"), {20})});
    const auto& ops = doc.pages().front().content.ops;
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, DrawOp::Kind::Placeholder);
    EXPECT_DOUBLE_EQ(ops[0].w, 10);
    EXPECT_DOUBLE_EQ(ops[0].h, 20);

    PdfScratch scratch;
    const QString pdf = scratch.save(QStringLiteral("box.pdf"), test::pdfBytes(doc));
    EXPECT_EQ(test::qpdfProblems(pdf), QString());
    // 72 dpi: the box spans x 48..58; its outline and the crossing point of its diagonals are inked.
    const QImage page = test::renderPage(pdf, 1, 72, scratch);
    // At 72 dpi one point is one pixel and operations measure y from the top of the page, so their
    // coordinates index the rendered image directly.
    const double top = ops[0].y;
    // The limit is well above black because a thin stroke is smoothed over neighbouring pixels and
    // comes out grey.
    auto dark = [&](double x, double y) { return qGray(page.pixel(int(x), int(y))) < 160; };
    EXPECT_TRUE(dark(48.5, top + 10));  // left edge
    EXPECT_TRUE(dark(53, top + 10));    // the diagonals cross in the middle
    // The box is 10 wide and 20 high, so 2.5 in from the left the diagonals run at 5 and 15 below
    // the top. The sample at 10.5 lies about five pixels from both.
    EXPECT_FALSE(dark(50.5, top + 2.5 + 8)) << "inside the box, off the diagonals";
}

TEST(PdfWriter, FlowStartsNewPagesAndContinuesOnlyTallTexts)
{
    // The height left between the top and bottom margins of 48 points each.
    const double area = kA4.height - 96;
    {
        Document doc;
        // Gaps are not carried to the top of a new page: the text starts at its top margin.
        doc.addFlow(kA4, Edges::all(48), {gap(area / 2), gap(area / 2), gap(1), gap(10), text(QStringLiteral("x"))});
        // The two halves fill the first page exactly, so the third gap is the first that does not
        // fit. It and the gap after it vanish at the page break.
        ASSERT_EQ(doc.pages().size(), 2u);
        EXPECT_DOUBLE_EQ(doc.pages()[1].content.ops.front().y, 48);
    }
    {
        Document doc;
        // A gap cannot be divided, so one that is taller than an empty page has nowhere to go and
        // is an error rather than an endless run of new pages.
        EXPECT_THROW(doc.addFlow(kA4, Edges::all(48), {gap(area + 1)}), LayoutError);
    }
    {
        // A text that fits on a fresh page moves there whole.
        Document doc;
        // The last line is added without a line break, which would otherwise count as an eleventh,
        // blank line.
        const QString ten = QStringLiteral("line\n").repeated(9) + QStringLiteral("line");
        // Room for two of the ten lines remains. They are not used, because a text is split only
        // if a whole page cannot hold it.
        doc.addFlow(kA4, Edges::all(48), {gap(area - 2 * lineHeight(12)), text(ten, {12})});
        ASSERT_EQ(doc.pages().size(), 2u);
        EXPECT_EQ(lines(doc.pages()[1].content).size(), 10);
    }
    // A text taller than a page fills the rest of this page, then continues line by line.
    QStringList numbered;
    for (int i = 0; i < 200; ++i)
        numbered << QStringLiteral("line %1").arg(i);
    Document doc;
    // The anchor wraps the long text, so splitting has to work through the wrapper as well.
    doc.addFlow(kA4, Edges::all(48), {gap(100), anchored(QStringLiteral("a"), text(numbered.join('\n'), {12}))});
    ASSERT_GE(doc.pages().size(), 4u);
    QList<QByteArray> all;
    for (const Page& page : doc.pages()) {
        for (const DrawOp& op : page.content.ops) {
            // The small slack absorbs rounding from adding up many line heights.
            EXPECT_GE(op.y, 48 - 1e-6);
            EXPECT_LE(op.y + op.h, kA4.height - 48 + 1e-6);
        }
        all += lines(page.content);
    }
    // An assertion, since the loop below indexes 200 entries; comparing them in order shows that
    // no line was lost, repeated or swapped at a page break.
    ASSERT_EQ(all.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(all[i], QStringLiteral("line %1").arg(i).toLatin1());
    EXPECT_DOUBLE_EQ(doc.pages()[0].content.ops.front().y, 148);  // first line right after the gap
    ASSERT_EQ(doc.pages()[0].content.anchors.size(), 1u);
    // Only the first part keeps the anchor. Repeated on later pages, one name would stand for
    // several places.
    EXPECT_TRUE(doc.pages()[1].content.anchors.empty());
}

TEST(PdfWriter, KeptElementsMoveWithTheStartOfWhatFollows)
{
    const double area = kA4.height - 96;
    const double title = lineHeight(16);
    auto numbered = [](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QStringLiteral("line %1").arg(i);
        return out.join('\n');
    };
    struct Case {
        const char* name;
        // Chosen as the page area minus the title, the 8-point gap and a number of text lines, so
        // that number of lines is exactly what remains below the title.
        double before;        // space taken on the first page
        // In the last two cases the text is one line short of a full page: it would fit on a page
        // alone, but not below the title and gap. That is why it may be split there instead of
        // moving whole.
        int textLines;
        // Pages count from 0 here and in the next field.
        int titlePage;        // where the title lands
        int firstLinePage;    // where the text starts
    } cases[] = {
        {"run and text fit", area - title - 8 - 3 * lineHeight(12), 3, 0, 0},
        {"text does not fit: title moves with it", area - title - 8 - 2 * lineHeight(12), 3, 1, 1},
        // Title and text together are taller than a page: the text continues after its title.
        {"too tall together, room for a line", area - title - 8 - 2 * lineHeight(12), int(area / lineHeight(12)) - 1, 0, 0},
        {"too tall together, no room for a line", area - title - 8 - 0.5 * lineHeight(12), int(area / lineHeight(12)) - 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        // The gap is marked as kept too. The mark binds an element only to its direct successor,
        // so without it the chain from title to text would end at the gap.
        doc.addFlow(kA4, Edges::all(48),
            {gap(c.before), keptWithNext(anchored(QStringLiteral("d"), text(QStringLiteral("Title"), {16, true}))), keptWithNext(gap(8)),
                text(numbered(c.textLines), {12})});
        // -1 means not found, so a title or anchor that got lost fails the comparison instead of
        // passing as page 0.
        int titlePage = -1, firstLinePage = -1, anchorPage = -1, textLines = 0;
        for (int p = 0; p < int(doc.pages().size()); ++p) {
            for (const QByteArray& line : lines(doc.pages()[std::size_t(p)].content)) {
                if (line == "Title")
                    titlePage = p;
                else if (line == "line 0")
                    firstLinePage = p;
                // The comparison adds 1 for each body line on whichever page it lands, so the
                // total reveals lines dropped or drawn twice by the move.
                textLines += line.startsWith("line ");
            }
            if (!doc.pages()[std::size_t(p)].content.anchors.empty())
                anchorPage = p;
        }
        EXPECT_EQ(titlePage, c.titlePage);
        EXPECT_EQ(anchorPage, c.titlePage);
        EXPECT_EQ(firstLinePage, c.firstLinePage);
        EXPECT_EQ(textLines, c.textLines);
    }
}

TEST(PdfWriter, DestinationsLinksAndStructure)
{
    // 70 names: more than one leaf of the name tree; "c0p10" must sort before "c0p2".
    std::vector<ElementPtr> toc, body;
    for (int i = 0; i < 70; ++i) {
        const QString name = QStringLiteral("c0p%1").arg(i);
        toc.push_back(linked(name, text(QStringLiteral("Entry (%1) \\ back").arg(i), {12, false, true})));
        // The destination is a gap, which draws nothing, so names must be recorded even without
        // visible content.
        body.push_back(anchored(name, gap(8)));
        body.push_back(text(QStringLiteral("Body %1").arg(i), {16, true}));
        body.push_back(gap(300));
    }
    Document doc;
    doc.addPage(kA4, Edges::all(56.69), centred(text(QStringLiteral("Title"), {32, true, false, Align::Centre})));
    // The links come before the names they point to. Names can therefore be resolved only when the
    // document is saved, after all the content is known.
    doc.addFlow(kA4, Edges::all(56.69), toc);
    doc.addFlow(kA4, Edges::all(48), body);
    const QByteArray bytes = test::pdfBytes(doc);
    EXPECT_EQ(checkStructure(bytes), QString());

    PdfScratch scratch;
    const QString pdf = scratch.save(QStringLiteral("dests.pdf"), bytes);
    EXPECT_EQ(test::qpdfProblems(pdf), QString());
    EXPECT_EQ(test::pageCount(pdf), int(doc.pages().size()));

    const auto dests = test::destinations(pdf);
    ASSERT_EQ(dests.size(), 70);
    // With null for the left edge and the zoom, a jump changes only the vertical position and
    // keeps the reader's zoom.
    for (const auto& d : dests)
        EXPECT_TRUE(d.view.contains(QRegularExpression(QStringLiteral("^\\[ XYZ\\s+null\\s+[0-9.]+\\s+null\\s*\\]$")))) << d.view.toStdString();
    const auto found = test::links(pdf);
    ASSERT_EQ(found.size(), 70);
    // The contents list is the only source of links, so they are expected in the order its entries
    // were added.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(found[i].target, QStringLiteral("c0p%1").arg(i));
        EXPECT_EQ(found[i].border, QStringLiteral("0 0 0"));
        EXPECT_TRUE(dests.contains(found[i].target));
    }
    // The name tree's keys, as written, are in byte order.
    QStringList keys;
    // A name directly followed by an array is an entry of the tree. Link targets use the same
    // names but must not match, or the count of 70 would be wrong.
    auto it = QRegularExpression(QStringLiteral("\\((c0p\\d+)\\) \\[")).globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext())
        keys << it.next().captured(1);
    QStringList sorted = keys;
    // Readers search the tree by comparing bytes, not numbers: "c0p10" and "c0p2" first differ at
    // '1' against '2', so 10 comes first.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLatin1() < b.toLatin1(); });
    EXPECT_EQ(keys.size(), 70);
    EXPECT_EQ(keys, sorted);
    EXPECT_LT(keys.indexOf(QStringLiteral("c0p10")), keys.indexOf(QStringLiteral("c0p2")));
    EXPECT_TRUE(bytes.contains("/Limits [(c0p0) "));
    // Escaped parentheses and backslashes come back as text.
    EXPECT_TRUE(test::pdfText(pdf, 2, 2).contains(QStringLiteral("Entry (3) \\ back")));
}

TEST(PdfWriter, LinkToAMissingNameFailsTheSave)
{
    Document doc;
    // Adding the link is accepted, since its target could still follow; the missing name comes to
    // light on saving.
    doc.addFlow(kA4, Edges::all(48), {linked(QStringLiteral("nowhere"), text(QStringLiteral("x")))});
    EXPECT_THROW(test::pdfBytes(doc), LayoutError);
}

TEST(PdfWriter, SelfCheckFindsDamage)
{
    Document doc;
    doc.addFlow(kA4, Edges::all(48), {text(QStringLiteral("Hello"))});
    const QByteArray good = test::pdfBytes(doc);
    // The undamaged file has to pass first, or the failures expected below would prove nothing.
    ASSERT_EQ(checkStructure(good), QString());

    QByteArray shifted = good;
    shifted.insert(good.indexOf("2 0 obj"), ' ');  // every later offset is now one off
    QByteArray shortStream = good;
    const qsizetype at = good.indexOf("/Length ") + 8;
    // Changes only the first digit of the first stream length and keeps the digit count, so no
    // offset moves and the length itself is the sole damage. A 9 becomes 8, because 10 would add a
    // byte.
    shortStream.replace(at, 1, QByteArray::number(good.mid(at, 1).toInt() == 9 ? 8 : good.mid(at, 1).toInt() + 1));
    QByteArray danglingRef = good;
    danglingRef.replace("/Pages 2 0 R", "/Pages 99 0 R");
    // Cutting three bytes off the end breaks the end-of-file marker.
    for (const QByteArray& bad : {good.left(good.size() - 3), shifted, shortStream, danglingRef})
        EXPECT_NE(checkStructure(bad), QString());
}

TEST(PdfWriter, JpegBytesPassThroughUnchanged)
{
    const QByteArray jpeg = encode(quadrants(120, 80), "JPEG");
    const ImagePtr image = prepareImage(jpeg);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->passThrough);
    Document doc;
    doc.addFlow(kA4, Edges::all(48), {picture(image, 0, 220)});
    PdfScratch scratch;
    const QString pdf = scratch.save(QStringLiteral("jpeg.pdf"), test::pdfBytes(doc));
    EXPECT_EQ(test::qpdfProblems(pdf), QString());
    // With -all the tool writes a JPEG stream out as it is stored, so the file can be compared
    // byte for byte with the source.
    test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf, scratch.path(QStringLiteral("img"))});
    QFile extracted(scratch.path(QStringLiteral("img-000.jpg")));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), jpeg);

    // Fitted into the column × 220 box: 120×80 grows to 330×220, at the left margin.
    const DrawOp& op = doc.pages().front().content.ops.front();
    // The height limits the scale: 220 / 80 = 2.75 is less than the column width over 120, and 120
    // × 2.75 = 330.
    EXPECT_DOUBLE_EQ(op.w, 330);
    EXPECT_DOUBLE_EQ(op.h, 220);
    EXPECT_DOUBLE_EQ(op.x, 48);
}

TEST(PdfWriter, PictureStreamsWrittenLaterAreCopiedFromTheirFile)
{
    PdfScratch scratch;
    const QByteArray jpeg = encode(quadrants(120, 80), "JPEG");
    const QString source = scratch.save(QStringLiteral("source.jpg"), jpeg);
    const ImagePtr image = prepareImage(jpeg);
    ASSERT_TRUE(image);
    const qint64 length = jpeg.size();
    const struct {
        const char* name;
        qint64 announced;    // the stream length the space in the document was set aside for
        qint64 claimedSize;  // the size the file had when the picture was prepared
    } cases[] = {{"same file", length, length}, {"file changed since", length, length + 1},
        {"data of another length than announced (goes at the end)", length + 100, length}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = scratch.path(QStringLiteral("later.pdf"));
        QFile out(pdf);
        // All cases write to the same path, so what the previous one left must be cut off.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ObjectWriter writer(&out);
        // Space for the picture is set aside before its data exists. The returned picture is what
        // the page refers to and what the copier later fills in.
        const ImagePtr placed = writer.laterImage(*image, c.announced);
        Document doc;
        doc.addFlow(kA4, Edges::all(48), {picture(placed, 0, 220)});
        // The document's end waits for the copy, made meanwhile on another thread.
        std::thread copier([&] {
            // A false result means the file was not used, and the data must then come from
            // somewhere else, or the failure must be reported.
            if (writer.imageFromFile(*placed, image->dictionary, source, c.claimedSize))
                return;
            if (c.claimedSize == length)
                writer.imageData(*placed, *image);
            else
                writer.fail(std::make_exception_ptr(std::runtime_error("the picture changed")));
        });
        std::string failure;
        try {
            doc.save(writer);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        // Joined before any assertion can leave the test: destroying a running thread object ends
        // the program, and the copier still uses the writer and the locals.
        copier.join();
        // Closing flushes the file, which the tools then open by its path.
        out.close();
        if (c.claimedSize != length) {
            EXPECT_EQ(failure, "the picture changed");
            continue;
        }
        ASSERT_EQ(failure, "");
        EXPECT_EQ(test::qpdfProblems(pdf), QString());
        test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf, scratch.path(QStringLiteral("later"))});
        QFile extracted(scratch.path(QStringLiteral("later-000.jpg")));
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
        EXPECT_EQ(extracted.readAll(), jpeg);
    }
}

TEST(PdfWriter, PicturesAreDrawnUprightInEveryFormat)
{
    // Each case is drawn alone on a page and compared quadrant by quadrant with Qt's own upright
    // decoding of the same bytes: EXIF turns, plain PNG data, decoded PNG with alpha, grey, GIF.
    struct Case {
        QString name;
        QByteArray bytes;
        bool passThrough;
    };
    std::vector<Case> cases;
    // Orientations 5 to 8 swap width and height, so 64 × 32 becomes 32 × 64. The JPEG bytes are
    // passed through unturned, so the turn has to come from how the page draws them.
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.push_back({QStringLiteral("jpeg orientation %1").arg(orientation), jpegWithOrientation(quadrants(64, 32), orientation), true});
    cases.push_back({QStringLiteral("rgb png"), encode(quadrants(64, 32), "PNG"), true});
    cases.push_back({QStringLiteral("png with alpha"), encode(quadrants(64, 32, true), "PNG"), false});
    cases.push_back({QStringLiteral("grey png"), encode(quadrants(64, 32).convertToFormat(QImage::Format_Grayscale8), "PNG"), true});
    cases.push_back({QStringLiteral("gif"), encode(quadrants(64, 32), "GIF"), false});
    cases.push_back({QStringLiteral("bmp"), encode(quadrants(64, 32), "BMP"), false});

    PdfScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.bytes.isEmpty())
            continue;  // no writer for this format in this Qt build
        const ImagePtr image = prepareImage(c.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->passThrough, c.passThrough);
        QBuffer buffer;
        buffer.setData(c.bytes);
        QImageReader reader(&buffer);
        // Without this Qt would ignore the EXIF tag and return the stored, unturned pixels as the
        // reference.
        reader.setAutoTransform(true);
        const QImage upright = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(upright.isNull());

        Document doc;
        doc.addFlow(kA4, Edges::all(48), {picture(image, 0, 220)});
        const QString pdf = scratch.save(QStringLiteral("picture.pdf"), test::pdfBytes(doc));
        EXPECT_EQ(test::qpdfProblems(pdf), QString());
        const DrawOp& op = doc.pages().front().content.ops.front();
        // The ratio of the upright picture, so a turned one placed in its stored proportions fails
        // here.
        EXPECT_NEAR(op.w / op.h, double(upright.width()) / upright.height(), 1e-9);
        const QImage page = test::renderPage(pdf, 1, 72, scratch);
        // Samples the centre of each quadrant, away from the borders where scaling and JPEG loss
        // blend the colours.
        for (double fx : {0.25, 0.75})
            for (double fy : {0.25, 0.75}) {
                QRgb expected = upright.pixel(int(fx * upright.width()), int(fy * upright.height()));
                if (qAlpha(expected) == 0)
                    expected = qRgb(255, 255, 255);  // transparent: the white page shows through
                const QRgb got = page.pixel(int(op.x + fx * op.w), int(op.y + fy * op.h));
                EXPECT_TRUE(near(got, expected)) << fx << "," << fy << ": " << colourName(got).toStdString() << " instead of "
                                                 << colourName(expected).toStdString();
            }
        // Nothing is drawn beside the picture.
        EXPECT_TRUE(near(page.pixel(int(op.x + op.w + 5), int(op.y + op.h / 2)), qRgb(255, 255, 255), 5));
    }
}

TEST(PdfWriter, BytesThatAreNoPictureAreRefused)
{
    const QByteArray png = encode(quadrants(64, 32), "PNG");
    QByteArray damagedPng = png;
    // Inverts a byte of the compressed data: the first four bytes from the match are the chunk
    // name, so offset 10 is inside the data. The chunk's checksum no longer agrees either.
    damagedPng[png.indexOf("IDAT") + 10] = char(~damagedPng[png.indexOf("IDAT") + 10]);
    for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text, not a picture"), QByteArray("\xFF\xD8\xFF\xE0", 4),
             png.left(png.size() / 2), damagedPng})
        EXPECT_FALSE(prepareImage(bytes));
}

// The colour samples and the mask of a transparent PNG, as a PDF reader decodes them from the
// document (pdfimages undoes the Flate filter and its row predictors): exactly the PNG's pixels.
TEST(PdfWriter, TransparentPngsSplitIntoTheirExactSamplesAndMask)
{
    // With 23 rows each of the five filters is used at least four times, and neither side is a
    // multiple of four or eight.
    const int w = 37, h = 23;
    enum class Alpha { Everywhere, LastPixelOnly, Opaque };
    auto noisy = [](Alpha alpha) {
        return [alpha](int x, int y) {
            // Noise beside runs of few values, so the filters meet both ties and wrap-arounds.
            const int a = alpha == Alpha::Everywhere ? (x / 4 + y % 3) * 20
                : alpha == Alpha::LastPixelOnly && x == w - 1 && y == h - 1 ? 0x80 : 0xFF;
            return qRgba((x * 37 + y * 11) & 0xFF, (x * y % 7) * 40, ((x + y) % 3) * 120, a);
        };
    };
    const struct {
        const char* name;
        bool grey;
        Alpha alpha;
    } cases[] = {{"rgba", false, Alpha::Everywhere}, {"grey and alpha", true, Alpha::Everywhere},
        {"rgba, translucent in its last pixel only", false, Alpha::LastPixelOnly}, {"opaque rgba", false, Alpha::Opaque}};
    PdfScratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixel = noisy(c.alpha);
        const ImagePtr image = prepareImage(filteredPng(w, h, c.grey, pixel));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
        EXPECT_TRUE(image->dictionary.contains(c.grey ? "/DeviceGray" : "/DeviceRGB"));
        // An alpha channel that is 255 throughout carries no information, so no mask is stored.
        EXPECT_EQ(image->softMask.isEmpty(), c.alpha == Alpha::Opaque);

        Document doc;
        doc.addFlow(kA4, Edges::all(48), {picture(image, 0, 220)});
        const QString pdf = scratch.save(QStringLiteral("split.pdf"), test::pdfBytes(doc));
        EXPECT_EQ(test::qpdfProblems(pdf), QString());
        const QString prefix = scratch.path(QStringLiteral("split"));
        // Output of an earlier case has to go: the opaque case writes no second image, and a
        // leftover one would be taken for its mask.
        for (const QString& old : QDir(scratch.path({})).entryList({QStringLiteral("split-*")}))
            QFile::remove(scratch.path(old));
        test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix});
        // The tool numbers the colour samples first and their mask second; a missing file loads as
        // a null image.
        const QImage samples(prefix + QStringLiteral("-000.png")), mask(prefix + QStringLiteral("-001.png"));
        ASSERT_EQ(samples.size(), QSize(w, h));
        EXPECT_EQ(samples.isGrayscale(), c.grey);
        EXPECT_EQ(mask.isNull(), c.alpha == Alpha::Opaque);
        // Mismatches are counted so that a broken decoder reports one number instead of up to 851
        // separate failures.
        int wrong = 0, wrongMask = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = pixel(x, y), got = samples.pixel(x, y);
                // Grey files stored only the red channel of the pattern, so that value is expected
                // in all three.
                const QRgb expected = c.grey ? qRgb(qRed(p), qRed(p), qRed(p)) : qRgb(qRed(p), qGreen(p), qBlue(p));
                wrong += (got & 0xFFFFFF) != (expected & 0xFFFFFF);
                if (!mask.isNull())
                    wrongMask += qGray(mask.pixel(x, y)) != qAlpha(p);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrongMask, 0);
    }
}

TEST(PdfWriter, DamagedAndOversizedPicturesAreReencodedOrRefused)
{
    const QByteArray png = encode(quadrants(64, 32), "PNG");
    const QByteArray bombPng = test::pngClaiming(png, 30000, 30000);
    // A varied pattern gives long coded data, which leaves plenty to cut or damage behind the
    // headers.
    QImage noisy(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    const QByteArray jpeg = encode(noisy, "JPEG");
    QByteArray bombJpeg = jpeg;  // SOF claims 20000 × 20000
    const qsizetype sof = bombJpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    // After the marker come two length bytes and one for the precision, then height and width, two
    // bytes each: 0x4E20 is 20000.
    bombJpeg[sof + 5] = char(0x4E), bombJpeg[sof + 6] = char(0x20), bombJpeg[sof + 7] = char(0x4E), bombJpeg[sof + 8] = char(0x20);
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // This length includes its own two bytes, so the coded data starts at sos + 2 + sosLength.
    // Cutting there leaves complete headers and no picture.
    const int sosLength = (uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noisy));
    }
    // Confirms that the writer really made a progressive file, whose frame marker is FF C2 instead
    // of FF C0.
    ASSERT_TRUE(progressive.contains("\xFF\xC2"));
    QByteArray strayMarker = jpeg;  // a marker no scan may hold, in the middle of the coded data
    const qsizetype middle = sos + (jpeg.size() - sos) / 2;
    strayMarker[middle] = char(0xFF), strayMarker[middle + 1] = char(0x01);
    // Re-encoded means that Qt still gets a picture out of the damaged bytes, but the document
    // stores those decoded pixels and not the bytes themselves.
    enum class Expect { Refused, Reencoded, PassedThrough };
    const struct {
        const char* name;
        QByteArray bytes;
        Expect expect;
    } cases[] = {
        {"png claiming 900 MP", bombPng, Expect::Refused},
        {"jpeg claiming 400 MP", bombJpeg, Expect::Refused},
        {"jpeg of headers only", jpeg.left(sos + 2 + sosLength), Expect::Refused},
        {"truncated jpeg", jpeg.left(sos + (jpeg.size() - sos) * 6 / 10), Expect::Reencoded},
        {"jpeg with a stray marker in its coded data", strayMarker, Expect::Reencoded},
        {"whole jpeg", jpeg, Expect::PassedThrough},
        {"progressive jpeg", progressive, Expect::PassedThrough},
    };
    PdfScratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePtr image = prepareImage(c.bytes);
        ASSERT_EQ(bool(image), c.expect != Expect::Refused);
        if (!image)
            continue;
        EXPECT_EQ(image->passThrough, c.expect == Expect::PassedThrough);
        // The DCT filter marks data stored as JPEG, so its absence shows that the damaged stream
        // did not reach the document.
        EXPECT_EQ(image->dictionary.contains("/DCTDecode"), c.expect == Expect::PassedThrough);
        Document doc;
        doc.addFlow(kA4, Edges::all(48), {picture(image, 0, 220)});
        EXPECT_EQ(test::qpdfProblems(scratch.save(QStringLiteral("damaged.pdf"), test::pdfBytes(doc))), QString());
    }
}

TEST(PdfWriter, PicturesFarLargerThanPrintedShrinkTo300Dpi)
{
    // A 4:1 picture fills the 499.28-point column: 300 dpi there is 2081 pixels across.
    const double boxW = kA4.width - 96, boxH = 220;
    QImage wide(5000, 1250, QImage::Format_RGB32);
    wide.fill(QColor(30, 120, 200));
    QImage alpha = quadrants(5000, 1250, true);
    const struct {
        const char* name;
        QByteArray bytes;
        // Shrinking starts only at about twice the need: 5000 / 2080.3 is 2.4 and shrinks, 4000 /
        // 2080.3 is 1.92 and keeps its size.
        int width;  // after preparing for the box
        bool dct;
    } cases[] = {
        {"plain png", encode(wide, "PNG"), 2081, false},
        {"png with alpha", encode(alpha, "PNG"), 2081, false},
        {"jpeg", encode(wide, "JPEG"), 2081, true},
        {"less than twice the need", encode(wide.scaled(4000, 1000), "PNG"), 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePtr image = prepareImage(c.bytes, boxW, boxH);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        // The height is rounded to whole pixels, so the ratio can be slightly off 4.
        EXPECT_NEAR(double(image->width) / image->height, 4.0, 0.01);
        // A shrunken JPEG is stored as JPEG again, and a PNG does not turn into one.
        EXPECT_EQ(image->dictionary.contains("/DCTDecode"), c.dct);
    }
}
