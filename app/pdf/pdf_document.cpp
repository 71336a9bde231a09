/*
 * Lays elements out into pages and writes those pages as PDF objects. Adding a page or a flow
 * turns each element into a block and appends it to the shared page list, in points measured down
 * from the top-left corner. Saving leaves that list unchanged: it first gathers destinations,
 * fonts and images over all pages and checks the links, then writes fonts, images, pages, the page
 * tree and the catalog. On the way each y is turned round, because PDF measures upwards from the
 * bottom edge.
 */
#include "pdf/pdf_document.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_object_writer.h"
#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace plumleaf::pdf {
namespace {

constexpr double kEpsilon = 1e-6;
constexpr int kContentLevel = 6;
// Up to this many destinations go straight into the root of the name tree. Beyond it they are
// split into leaves: 200 names give leaves of 64, 64, 64 and 8.
constexpr std::size_t kNamesPerLeaf = 64;

// Shortest fixed form with at most three decimals ("12", "595.276", "-0.5").
QByteArray num(double v)
{
    if (!std::isfinite(v))
        v = 0;
    // Rounding comes before the zero test, so that -0.0004 becomes a plain "0" and not "-0".
    v = std::round(v * 1000) / 1000;
    if (v == 0)
        return "0";
    char buf[64];
    // to_chars ignores the locale, so the separator stays a point. A value too long for the buffer
    // is reported in ec and written as 0.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (ec != std::errc())
        return "0";
    // Three decimals are present here, so the zeros stripped are decimals: "12.500" becomes
    // "12.5", and "100.000" becomes "100." and then "100".
    char* last = end;
    while (last > buf && last[-1] == '0')
        --last;
    if (last > buf && last[-1] == '.')
        --last;
    return QByteArray(buf, last - buf);
}

// Writes bytes as a PDF string in parentheses. A raw carriage return would be read back as a line
// feed, hence its escape; bytes from 128 up go out unchanged.
QByteArray literal(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '(';
    for (char ch : bytes) {
        const auto c = uchar(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c == 127) {
            // Three octal digits are always written, so a digit that follows in the text is not
            // read as part of the escape. Byte 10 becomes \012.
            char esc[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            out += esc;
        } else {
            out += ch;
        }
    }
    out += ')';
    return out;
}

QByteArray ref(int n) { return QByteArray::number(n) + " 0 R"; }

// The matrix that draws the unit image square upright into the box (x, bottom, w, h).
QByteArray imageMatrix(const PreparedImage& image, double x, double bottom, double w, double h)
{
    // Bit 1 mirrors left to right, bit 2 top to bottom, and bit 4 then turns a quarter clockwise.
    // The order matters, since a mirror after the turn would act on the other axis.
    const int t = image.transformation;
    auto place = [&](double a, double b) {
        double u = a, v = 1 - b;  // stored sample position, v downwards from the first row
        if (t & 1)
            u = 1 - u;
        if (t & 2)
            v = 1 - v;
        if (t & 4) {
            const double ru = 1 - v, rv = u;
            u = ru;
            v = rv;
        }
        return std::pair {x + u * w, bottom + (1 - v) * h};
    };
    // Three corners fix the matrix: the images of (1,0) and (0,1) minus the image of the origin,
    // then the origin itself. With no bits set this gives w 0 0 h x bottom; with bit 4 alone it
    // gives 0 -h w 0 x bottom+h.
    const auto [e, f] = place(0, 0);
    const auto [ax, ay] = place(1, 0);
    const auto [cx, cy] = place(0, 1);
    return num(ax - e) + ' ' + num(ay - f) + ' ' + num(cx - e) + ' ' + num(cy - f) + ' ' + num(e) + ' ' + num(f);
}

QString shortDescription(const QString& text)
{
    QString s = text.simplified();
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("…");
    return s;
}
} // namespace

void Document::addPage(PageFormat format, Edges margins, const ElementPtr& content)
{
    const Constraints c {format.width - margins.left - margins.right, format.height - margins.top - margins.bottom};
    Page page {format, {}};
    // The content is laid out from (0,0) and then moved by the margins. Its height is not compared
    // with the page here.
    page.content.append(content->layout(c), margins.left, margins.top);
    pages_.push_back(std::move(page));
}

void Document::addFlow(PageFormat format, Edges margins, const std::vector<ElementPtr>& elements)
{
    const Constraints c {format.width - margins.left - margins.right, format.height - margins.top - margins.bottom};
    pages_.push_back({format, {}});
    double y = 0;
    bool startedHere = false;  // the current page was begun by this flow because the last one was full
    auto newPage = [&] {
        pages_.push_back({format, {}});
        y = 0;
        startedHere = true;
    };
    auto put = [&](const Block& block) {
        pages_.back().content.append(block, margins.left, margins.top + y);
        y += block.height;
    };
    auto tooTall = [](const ElementPtr& element, const char* what) {
        return LayoutError(QString::fromUtf8(what).arg(shortDescription(element->description)).toStdString());
    };

    // Everything is laid out before anything is placed, because the check for kept runs needs the
    // heights of later blocks.
    std::vector<Block> blocks;
    blocks.reserve(elements.size());
    for (const ElementPtr& element : elements)
        blocks.push_back(element->layout(c));
    std::size_t continueAt = blocks.size();  // a text allowed to continue on the next page
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // A run of elements kept with the next one (a page title with its text) goes to a new page
        // together with the start of what follows it, when they do not fit here.
        if (elements[i]->keepWithNext && (i == 0 || !elements[i - 1]->keepWithNext)) {
            // The first element of a run decides for the whole run. With kept titles of 30 and 20
            // before a text of 100, `kept` becomes 50 and `last` points at the text, so 150 points
            // are needed together. If the run reaches the end of the list, its last block serves
            // as the follower and is not counted twice.
            std::size_t last = i;
            double kept = 0;
            while (last + 1 < blocks.size() && elements[last]->keepWithNext)
                kept += blocks[last++].height;
            const Block& follower = blocks[last];
            const double room = c.height - y;
            if (kept + follower.height <= c.height + kEpsilon) {
                if (y > 0 && kept + follower.height > room + kEpsilon)
                    newPage();
            } else if (!follower.lineBreaks.empty()) {
                // Not even a fresh page holds the run and the whole text: the text continues on
                // the next page rather than leaving its title behind.
                continueAt = last;
                // The first line break is the bottom of the first line, so the run needs room for
                // itself and that one line. Testing y > 0 avoids leaving an empty page behind.
                if (y > 0 && kept + follower.lineBreaks.front() > room + kEpsilon)
                    newPage();
            }
        }
        Block block = std::move(blocks[i]);
        // Other texts that do not fit move to a new page whole. The value also holds for the
        // remainder after a split, so a long text can be cut again on each page.
        const bool mayContinue = block.height > c.height + kEpsilon || continueAt == i;
        for (;;) {
            if (block.spacer && y <= kEpsilon && startedHere) {
                // Space is not carried over to the top of a new page; a destination it holds stays.
                block.ops.clear();
                // With no height the spacer leaves y at 0, so further spacers that follow directly
                // are dropped as well. On the flow's first page a leading spacer keeps its height.
                block.height = 0;
                for (Anchor& a : block.anchors)
                    a.y = 0;
                put(block);
                break;
            }
            const double room = c.height - y;
            if (block.height <= room + kEpsilon) {
                put(block);
                break;
            }
            if (y > 0 && !mayContinue) {
                newPage();
                continue;
            }
            // Only text continues, with as many whole lines as fit here.
            if (block.lineBreaks.empty())
                throw tooTall(elements[i], "“%1” is too tall to fit on a page.");
            // Takes the last line bottom that still fits: with breaks at 14.4, 28.8 and 43.2 and a
            // room of 30, the cut is 28.8.
            double cut = 0;
            for (double b : block.lineBreaks)
                if (b <= room + kEpsilon)
                    cut = b;
            if (cut <= 0) {
                // A line that does not fit below other content gets a fresh page. If it fails
                // there too, throwing is what ends the loop.
                if (y > 0) {
                    newPage();
                    continue;
                }
                throw tooTall(elements[i], "A line of “%1” is too tall to fit on a page.");
            }
            // splitAt shortens `block` to the part above the cut. That part has to be put before
            // newPage(), or it would land on the following page.
            Block rest = block.splitAt(cut);
            put(block);
            newPage();
            block = std::move(rest);
        }
    }
}

void Document::save(ObjectWriter& w) const
{
    // Numbers are reserved first because pages name their parent before the page tree is written.
    // Both objects are filled in at the end, when their children are known.
    const int catalog = w.reserve();
    const int pagesRoot = w.reserve();

    // Destinations: the first anchor of a name wins.
    struct Destination {
        std::size_t page;
        double top;
    };
    std::map<QByteArray, Destination> destinations;  // byte-wise order, as name trees need
    bool usesFont[2] = {false, false};
    // Images are told apart by pointer, so one shared by several pages is written once and has the
    // same /Im number on each of them.
    std::vector<const PreparedImage*> imageOrder;
    QHash<const PreparedImage*, int> imageIndex;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        const Page& page = pages_[p];
        for (const Anchor& a : page.content.anchors)
            destinations.try_emplace(a.name.toUtf8(), Destination {p, page.format.height - a.y});
        for (const DrawOp& op : page.content.ops) {
            if (op.kind == DrawOp::Kind::Text)
                usesFont[op.bold ? 1 : 0] = true;
            if (op.kind == DrawOp::Kind::Image && !imageIndex.contains(op.image.get())) {
                imageIndex.insert(op.image.get(), int(imageOrder.size()));
                imageOrder.push_back(op.image.get());
            }
        }
    }
    // Runs before any object is written, so a missing target throws before the output holds font,
    // image or page objects.
    for (const Page& page : pages_)
        for (const LinkArea& l : page.content.links)
            if (!destinations.contains(l.target.toUtf8()))
                throw LayoutError(QStringLiteral("A link points at “%1”, which no page defines.").arg(l.target).toStdString());

    const char* fontNames[2] = {"Helvetica", "Helvetica-Bold"};
    int fontObjects[2] = {0, 0};
    for (int f = 0; f < 2; ++f) {
        if (!usesFont[f])
            continue;
        fontObjects[f] = w.reserve();
        w.object(fontObjects[f], QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /") + fontNames[f]
                + " /Encoding /WinAnsiEncoding >>");
    }

    // Pictures not yet written (prepared in memory) are written now.
    std::vector<int> imageObjects;
    // A positive object number means the picture is already in the output and is referred to
    // again. The list keeps the order of imageOrder, so an /Im number indexes both.
    for (const PreparedImage* image : imageOrder)
        imageObjects.push_back(image->object > 0 ? image->object : w.image(*image)->object);

    std::vector<int> pageObjects;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pageObjects.push_back(w.reserve());

    for (std::size_t p = 0; p < pages_.size(); ++p) {
        const Page& page = pages_[p];
        // A point at y becomes height - y, and a rectangle starts at its lower edge, height - y -
        // h. On a page 800 high, a box at y 100 with height 20 starts at 680.
        const double height = page.format.height;
        QByteArray content;
        bool pageFonts[2] = {false, false};
        std::vector<int> pageImages;
        for (const DrawOp& op : page.content.ops) {
            switch (op.kind) {
            case DrawOp::Kind::Text:
                pageFonts[op.bold ? 1 : 0] = true;
                content += "BT /F" + QByteArray(op.bold ? "2 " : "1 ") + num(op.size) + " Tf " + num(op.x) + ' '
                    + num(height - op.baseline) + " Td " + literal(op.bytes) + " Tj ET\n";
                break;
            case DrawOp::Kind::Fill:
                content += num(op.x) + ' ' + num(height - op.y - op.h) + ' ' + num(op.w) + ' ' + num(op.h) + " re f\n";
                break;
            case DrawOp::Kind::Placeholder: {
                // The outline and both diagonals form one path, drawn by the single S at the end.
                const QByteArray x0 = num(op.x), x1 = num(op.x + op.w);
                const QByteArray y0 = num(height - op.y - op.h), y1 = num(height - op.y);
                content += "1 w " + x0 + ' ' + y0 + ' ' + num(op.w) + ' ' + num(op.h) + " re " + x0 + ' ' + y0 + " m " + x1
                    + ' ' + y1 + " l " + x0 + ' ' + y1 + " m " + x1 + ' ' + y0 + " l S\n";
                break;
            }
            case DrawOp::Kind::Image: {
                const int index = imageIndex.value(op.image.get());
                // Each index is kept once, since a repeated key in the resource dictionary would
                // be invalid.
                if (std::find(pageImages.begin(), pageImages.end(), index) == pageImages.end())
                    pageImages.push_back(index);
                // q and Q enclose the matrix, which would otherwise also move whatever is drawn
                // after the picture.
                content += "q " + imageMatrix(*op.image, op.x, height - op.y - op.h, op.w, op.h) + " cm /Im"
                    + QByteArray::number(index) + " Do Q\n";
                break;
            }
            }
        }
        const int contentObj = w.reserve();
        w.stream(contentObj, "/Filter /FlateDecode", deflateBytes(content, kContentLevel));

        QByteArray annots;
        for (const LinkArea& l : page.content.links) {
            const int annot = w.reserve();
            w.object(annot, "<< /Type /Annot /Subtype /Link /Rect [" + num(l.x) + ' ' + num(height - l.y - l.h) + ' '
                    + num(l.x + l.w) + ' ' + num(height - l.y) + "] /Border [0 0 0] /A << /S /GoTo /D "
                    + literal(l.target.toUtf8()) + " >> >>");
            annots += ref(annot) + ' ';
        }

        QByteArray resources = "<<";
        if (pageFonts[0] || pageFonts[1]) {
            resources += " /Font <<";
            for (int f = 0; f < 2; ++f)
                if (pageFonts[f])
                    resources += " /F" + QByteArray::number(f + 1) + ' ' + ref(fontObjects[f]);
            resources += " >>";
        }
        if (!pageImages.empty()) {
            resources += " /XObject <<";
            for (int index : pageImages)
                resources += " /Im" + QByteArray::number(index) + ' ' + ref(imageObjects[std::size_t(index)]);
            resources += " >>";
        }
        resources += " >>";
        // The page size gets four fixed decimals, finer than num() gives: A4 is written as
        // 595.2756 by 841.8898.
        QByteArray pageDict = "<< /Type /Page /Parent " + ref(pagesRoot) + " /MediaBox [0 0 "
            + QByteArray::number(page.format.width, 'f', 4) + ' ' + QByteArray::number(page.format.height, 'f', 4)
            + "] /Resources " + resources + " /Contents " + ref(contentObj);
        if (!annots.isEmpty())
            pageDict += " /Annots [" + annots.trimmed() + ']';
        w.object(pageObjects[p], pageDict + " >>");
    }

    QByteArray kids;
    for (int obj : pageObjects)
        kids += ref(obj) + ' ';
    w.object(pagesRoot, "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(qsizetype(pages_.size())) + " >>");

    QByteArray catalogDict = "<< /Type /Catalog /Pages " + ref(pagesRoot);
    if (!destinations.empty()) {
        auto entry = [&](const QByteArray& name, const Destination& d) {
            // The nulls leave the reader's horizontal position and zoom as they are; the jump sets
            // just the page and the top edge.
            return literal(name) + " [" + ref(pageObjects[d.page]) + " /XYZ null " + num(d.top) + " null] ";
        };
        const int namesRoot = w.reserve();
        if (destinations.size() <= kNamesPerLeaf) {
            QByteArray names;
            for (const auto& [name, d] : destinations)
                names += entry(name, d);
            w.object(namesRoot, "<< /Names [" + names.trimmed() + "] >>");
        } else {
            QByteArray rootKids;
            auto it = destinations.begin();
            while (it != destinations.end()) {
                QByteArray names;
                const QByteArray first = it->first;
                QByteArray last;
                // `it` moves on with k, so the outer loop resumes at the first name of the next
                // leaf. The sorted map makes the first and last names of a leaf its limits, and
                // the ranges of the leaves cannot overlap.
                for (std::size_t k = 0; k < kNamesPerLeaf && it != destinations.end(); ++k, ++it) {
                    names += entry(it->first, it->second);
                    last = it->first;
                }
                const int leaf = w.reserve();
                w.object(leaf, "<< /Limits [" + literal(first) + ' ' + literal(last) + "] /Names [" + names.trimmed() + "] >>");
                rootKids += ref(leaf) + ' ';
            }
            w.object(namesRoot, "<< /Kids [" + rootKids.trimmed() + "] >>");
        }
        catalogDict += " /Names << /Dests " + ref(namesRoot) + " >>";
    }
    w.object(catalog, catalogDict + " >>");
    w.finish(catalog);
}
} // namespace plumleaf::pdf
