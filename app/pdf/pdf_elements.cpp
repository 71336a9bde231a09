/*
 * Turns text, pictures and spacing into blocks of drawing operations, anchors and link areas,
 * measured in points down from the block's top-left corner. Text is shaped into glyphs per
 * paragraph, wrapped to the column and gathered into runs. Containers lay out their child first
 * and then either copy its block to an offset or add to it in place. That choice matters: a copied
 * block loses its line breaks and its spacer mark, so a page flow can no longer split or shrink
 * it. The functions at the end create the elements.
 */
#include "pdf/pdf_elements.h"
#include "pdf/winansi.h"
#include <QList>
#include <algorithm>

namespace plumleaf::pdf {
namespace {

constexpr double kLineFactor = 1.2;      // line advance in em
constexpr double kBaselineFactor = 0.95; // baseline below the line top, in em
// In em, like the factors around it; the em is the font size in points.
constexpr double kPlaceholderWidth = 0.5;
constexpr double kUnderlineOffset = 0.1; // below the baseline, in em (Helvetica: -100)
constexpr double kUnderlineThickness = 0.05;
constexpr double kEpsilon = 1e-6;

constexpr char32_t kSoftHyphen = 0xAD;

// One shaped character: a WinAnsi code, or a placeholder box when code is -1. A soft hyphen is
// invisible and takes no room, unless a line breaks after it: then it prints as a hyphen.
struct Glyph {
    int code = 0;
    double advance = 0;  // points
    double hyphen = 0;   // soft hyphen: the width of the hyphen it becomes at a line's end
    // Code 32 is the one printing code that offers a break.
    bool breakable() const { return code == ' '; }
    bool soft() const { return code == int(kSoftHyphen); }
};
using Line = std::vector<Glyph>;

// Carriage return is left out because shape() handles it together with a line feed that may
// follow.
bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return true;
    default:
        // These count as combining marks, so the categories above miss them. Without this range
        // U+2764 followed by U+FE0F would give two placeholder boxes instead of one.
        return c >= 0xFE00 && c <= 0xFE0F;  // variation selectors
    }
}

// Paragraphs of glyphs; every paragraph is at least one (possibly empty) line.
std::vector<Line> shape(const QString& content, double size, bool bold)
{
    // Composing first joins a letter and its combining accent into one character, which can have a
    // WinAnsi code where the separate accent would become a placeholder.
    const QString normal = content.normalized(QString::NormalizationForm_C);
    std::vector<Line> paragraphs(1);
    // Glyph widths come in thousandths of an em.
    const double em = size / 1000.0;
    auto add = [&](int code) { paragraphs.back().push_back({code, glyphWidth(uchar(code), bold) * em}); };
    const QList<uint> points = normal.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c == '\r') {
            // A carriage return and line feed count as one break, so "a\r\nb" gives two paragraphs
            // with no blank one between them.
            if (i + 1 < points.size() && points[i + 1] == '\n')
                ++i;
            paragraphs.emplace_back();
        } else if (isLineBreak(c)) {
            paragraphs.emplace_back();
        } else if (c == kSoftHyphen) {
            // The advance is 0, so the mark adds nothing to a line's width; the hyphen's width is
            // kept apart for wrap().
            paragraphs.back().push_back({int(kSoftHyphen), 0, glyphWidth('-', bold) * em});
        } else if (c == '\t') {
            for (int k = 0; k < 4; ++k)
                add(' ');
        } else if (const int code = winAnsiCode(c); code >= 0) {
            add(code);
        } else if (QChar::isSpace(c)) {
            // Space characters without a WinAnsi code become ordinary spaces, and so also places
            // where a line may break.
            add(' ');
        } else if (!isInvisible(c)) {
            paragraphs.back().push_back({-1, kPlaceholderWidth * size});
        }
    }
    return paragraphs;
}

// Greedy wrapping at spaces; a word wider than the column breaks between characters.
std::vector<Line> wrap(const std::vector<Line>& paragraphs, double maxWidth)
{
    std::vector<Line> lines;
    for (const Line& glyphs : paragraphs) {
        const std::size_t n = glyphs.size();
        if (n == 0) {
            // A blank paragraph keeps a line of its own, and with it a line's height.
            lines.emplace_back();
            continue;
        }
        std::size_t start = 0;
        while (start < n) {
            double x = 0;
            // `lastBreak` is the index just after the latest place where the line may end. `end`
            // closes this line and `next` opens the following one; both stay at n when the rest of
            // the paragraph fits.
            std::size_t i = start, lastBreak = start, end = n, next = n;
            for (; i < n; ++i) {
                const Glyph& g = glyphs[i];
                if (g.breakable()) {
                    // Spaces are added without a check against the width, so they may hang over
                    // the edge but do not start a new line themselves. With glyphs 5 wide and a
                    // column of 22, "ab cde" overflows at d and goes back to the break after the
                    // space, giving "ab" and "cde".
                    x += g.advance;
                    lastBreak = i + 1;
                    continue;
                }
                if (g.soft()) {
                    // The break counts only if the hyphen it would print also fits in the column.
                    if (x + g.hyphen <= maxWidth + kEpsilon)
                        lastBreak = i + 1;
                    continue;
                }
                // Requiring i > start leaves at least one glyph on the line, even in a column
                // narrower than that glyph. Otherwise `start` would not move and the loop would
                // not end.
                if (x + g.advance > maxWidth + kEpsilon && i > start) {
                    if (lastBreak > start)
                        end = next = lastBreak;
                    else
                        end = next = i;
                    break;
                }
                x += g.advance;
            }
            Line line(glyphs.begin() + std::ptrdiff_t(start), glyphs.begin() + std::ptrdiff_t(end));
            // This must come before soft hyphens are erased below, or the word would be broken
            // without a visible hyphen.
            if (end < n && !line.empty() && line.back().soft())
                line.back() = {'-', line.back().hyphen, 0};
            if (end < n)  // spaces where a line was wrapped are not drawn
                while (!line.empty() && line.back().breakable())
                    line.pop_back();
            // The remaining soft hyphens have to go, because layout() would otherwise add their
            // code to the bytes it prints.
            std::erase_if(line, [](const Glyph& g) { return g.soft(); });
            lines.push_back(std::move(line));
            start = next;
        }
    }
    return lines;
}

double widthOf(const Line& line)
{
    double w = 0;
    for (const Glyph& g : line)
        w += g.advance;
    return w;
}

class TextElement : public Element {
public:
    TextElement(QString content, TextStyle style) : content_(std::move(content)), style_(style)
    {
        description = content_;
    }

    Block layout(const Constraints& c) const override
    {
        const double size = style_.size;
        const double advance = lineHeight(size);
        const std::vector<Line> lines = wrap(shape(content_, size, style_.bold), c.width);
        Block block;
        // The block takes the whole column even for a short text. A centring container therefore
        // cannot shift it sideways; the alignment in the text style does that.
        block.width = c.width;
        double top = 0;
        for (const Line& line : lines) {
            const double lineWidth = widthOf(line);
            // At size 10 lines are 12 apart and the first baseline lies at 9.5.
            const double baseline = top + kBaselineFactor * size;
            // The limit at 0 makes a line wider than the column start at the left edge and not
            // before it.
            double x = style_.align == Align::Centre ? std::max(0.0, (c.width - lineWidth) / 2) : 0;
            const double lineLeft = x;
            // Neighbouring characters are collected into one text operation. A placeholder or the
            // end of the line closes the run, and the empty bytes left by the reset tell the loop
            // to set a new start.
            DrawOp run;
            auto flush = [&] {
                if (!run.bytes.isEmpty()) {
                    // The run is as high as the line, so a link area made from it covers the full
                    // line height.
                    run.h = advance;
                    block.ops.push_back(run);
                }
                run = DrawOp {};
            };
            for (const Glyph& g : line) {
                if (g.code < 0) {
                    flush();
                    DrawOp box;
                    box.kind = DrawOp::Kind::Placeholder;
                    box.x = x;
                    box.w = g.advance;
                    box.h = size;
                    // The box is one em high, and its bottom edge lands at baseline -
                    // kHelveticaDescender / 1000 * size, which is below the baseline when the
                    // descender is negative.
                    box.y = baseline - (size + kHelveticaDescender / 1000.0 * size);
                    box.baseline = baseline;
                    block.ops.push_back(box);
                } else {
                    if (run.bytes.isEmpty()) {
                        run.kind = DrawOp::Kind::Text;
                        run.x = x;
                        run.y = top;
                        run.baseline = baseline;
                        run.size = size;
                        run.bold = style_.bold;
                    }
                    run.bytes.append(char(g.code));
                    run.w += g.advance;
                }
                x += g.advance;
            }
            flush();
            // One rule runs under the whole line, placeholders included. At size 10 with the
            // baseline at 9.5 it is 0.5 thick and starts at 10.25, above the line's bottom at 12,
            // so a split between lines leaves it with its text.
            if (style_.underline && lineWidth > 0) {
                DrawOp rule;
                rule.kind = DrawOp::Kind::Fill;
                rule.x = lineLeft;
                rule.w = lineWidth;
                rule.h = kUnderlineThickness * size;
                rule.y = baseline + kUnderlineOffset * size - rule.h / 2;
                block.ops.push_back(rule);
            }
            top += advance;
            // Records the bottom of each line as a place where the block may be cut. The last one
            // equals the block's height.
            block.lineBreaks.push_back(top);
        }
        block.height = top;
        return block;
    }

private:
    QString content_;
    TextStyle style_;
};

class GapElement : public Element {
public:
    explicit GapElement(double height) : height_(height) {}
    Block layout(const Constraints& c) const override
    {
        Block block;
        block.width = c.width;
        block.height = height_;
        // Document::addFlow drops the height of a block with this mark at the top of a page it has
        // begun.
        block.spacer = true;
        return block;
    }

private:
    double height_;
};

class PaddingElement : public Element {
public:
    PaddingElement(Edges edges, ElementPtr child) : edges_(edges), child_(std::move(child))
    {
        description = child_->description;
    }
    Block layout(const Constraints& c) const override
    {
        // Edges wider than the space leave the child a width of 0, not a negative one: a column of
        // 100 with edges of 60 and 60 gives 0.
        const Block inner = child_->layout({std::max(0.0, c.width - edges_.left - edges_.right),
            std::max(0.0, c.height - edges_.top - edges_.bottom)});
        Block block;
        block.append(inner, edges_.left, edges_.top);
        block.width = inner.width + edges_.left + edges_.right;
        block.height = inner.height + edges_.top + edges_.bottom;
        return block;
    }

private:
    Edges edges_;
    ElementPtr child_;
};

class ColumnElement : public Element {
public:
    explicit ColumnElement(std::vector<ElementPtr> children) : children_(std::move(children)) {}
    Block layout(const Constraints& c) const override
    {
        Block block;
        for (const ElementPtr& child : children_) {
            // Each child is offered the full height, not what its predecessors left over. A
            // centred child therefore fills the whole height again, wherever it stands.
            const Block part = child->layout(c);
            // The height so far is the child's offset, so it may grow only after the child is
            // appended.
            block.append(part, 0, block.height);
            block.width = std::max(block.width, part.width);
            block.height += part.height;
        }
        return block;
    }

private:
    std::vector<ElementPtr> children_;
};

class CentredElement : public Element {
public:
    explicit CentredElement(ElementPtr child) : child_(std::move(child)) { description = child_->description; }
    Block layout(const Constraints& c) const override
    {
        const Block inner = child_->layout(c);
        Block block;
        // A child of height 40 in a space of 100 moves down by 30. One that is too large stays at
        // the top-left corner.
        block.append(inner, std::max(0.0, (c.width - inner.width) / 2), std::max(0.0, (c.height - inner.height) / 2));
        block.width = c.width;
        // The block claims all the height offered, so in a flow it fills a page.
        block.height = std::max(c.height, inner.height);
        return block;
    }

private:
    ElementPtr child_;
};

class HeaderElement : public Element {
public:
    explicit HeaderElement(ElementPtr child) : child_(std::move(child)) { description = child_->description; }
    Block layout(const Constraints& c) const override
    {
        constexpr double kRuleGap = 72.0 / 25.4;        // 1 mm
        constexpr double kRuleThickness = 1;
        constexpr double kSpaceBelow = 5 * 72.0 / 25.4; // 5 mm
        const Block inner = child_->layout(c);
        Block block;
        block.append(inner, 0, 0);
        DrawOp rule;
        rule.kind = DrawOp::Kind::Fill;
        rule.y = inner.height + kRuleGap;
        rule.w = c.width;
        rule.h = kRuleThickness;
        block.ops.push_back(rule);
        block.width = c.width;
        // The rule and the space below belong to the block: together with the gap they add about
        // 18 points to the child's height.
        block.height = rule.y + kRuleThickness + kSpaceBelow;
        return block;
    }

private:
    ElementPtr child_;
};

class AnchoredElement : public Element {
public:
    AnchoredElement(QString name, ElementPtr child) : name_(std::move(name)), child_(std::move(child))
    {
        description = child_->description;
    }
    Block layout(const Constraints& c) const override
    {
        Block block = child_->layout(c);
        // The child's own block is extended, so its line breaks and spacer mark survive and an
        // anchored text can still continue on another page.
        block.anchors.insert(block.anchors.begin(), Anchor {name_, 0});
        return block;
    }

private:
    QString name_;
    ElementPtr child_;
};

class LinkedElement : public Element {
public:
    LinkedElement(QString target, ElementPtr child) : target_(std::move(target)), child_(std::move(child))
    {
        description = child_->description;
    }
    Block layout(const Constraints& c) const override
    {
        Block block = child_->layout(c);
        bool any = false;
        // Each run and placeholder gets its own area, so a link over two lines gives at least two
        // rectangles. Underlines are left out, since the run above them already covers their
        // place.
        for (const DrawOp& op : block.ops) {
            if (op.kind == DrawOp::Kind::Text || op.kind == DrawOp::Kind::Placeholder) {
                block.links.push_back({target_, op.x, op.y, op.w, op.h});
                any = true;
            }
        }
        // Content without text, such as a picture or a gap, is clickable over its whole block.
        if (!any)
            block.links.push_back({target_, 0, 0, block.width, block.height});
        return block;
    }

private:
    QString target_;
    ElementPtr child_;
};

class PictureElement : public Element {
public:
    PictureElement(ImagePtr image, double boxWidth, double boxHeight)
        : image_(std::move(image)), boxWidth_(boxWidth), boxHeight_(boxHeight) {}
    Block layout(const Constraints& c) const override
    {
        const double boxW = boxWidth_ > 0 ? std::min(boxWidth_, c.width) : c.width;
        // The smaller ratio keeps the proportions and fits both sides: 400 by 200 in a box of 100
        // by 100 is scaled by 0.25 to 100 by 50. Small pictures are enlarged in the same way. The
        // height offered by the column plays no part.
        const double scale = std::min(boxW / image_->uprightWidth(), boxHeight_ / image_->uprightHeight());
        DrawOp op;
        op.kind = DrawOp::Kind::Image;
        op.w = image_->uprightWidth() * scale;
        op.h = image_->uprightHeight() * scale;
        op.image = image_;
        Block block;
        // The block is as large as the scaled picture, not the box, so that a centring container
        // sees its true size.
        block.width = op.w;
        block.height = op.h;
        block.ops.push_back(std::move(op));
        return block;
    }

private:
    ImagePtr image_;
    double boxWidth_, boxHeight_;
};
} // namespace

void Block::append(const Block& other, double dx, double dy)
{
    // Works on copies, so `other` stays usable. The size, line breaks and spacer mark of this
    // block are left alone; callers set the size themselves.
    for (DrawOp op : other.ops) {
        op.x += dx;
        op.y += dy;
        op.baseline += dy;
        ops.push_back(std::move(op));
    }
    for (Anchor a : other.anchors) {
        a.y += dy;
        anchors.push_back(std::move(a));
    }
    for (LinkArea l : other.links) {
        l.x += dx;
        l.y += dy;
        links.push_back(std::move(l));
    }
}

Block Block::splitAt(double cut)
{
    Block rest;
    rest.width = width;
    rest.height = height - cut;
    // The top edge decides where an item goes, and one that straddles the cut stays above. The
    // tolerance sends a line that starts at the cut to the rest even when rounding puts it
    // slightly higher.
    auto below = [cut](double y) { return y >= cut - kEpsilon; };
    std::vector<DrawOp> keptOps;
    for (DrawOp& op : ops) {
        if (below(op.y)) {
            op.y -= cut;
            op.baseline -= cut;
            rest.ops.push_back(std::move(op));
        } else {
            keptOps.push_back(std::move(op));
        }
    }
    ops = std::move(keptOps);
    std::vector<Anchor> keptAnchors;
    for (Anchor& a : anchors) {
        // An anchor at the very top stays with the first part however small the cut is, so a link
        // to the text leads to its beginning.
        if (below(a.y) && a.y > kEpsilon) {
            a.y -= cut;
            rest.anchors.push_back(std::move(a));
        } else {
            keptAnchors.push_back(std::move(a));
        }
    }
    anchors = std::move(keptAnchors);
    std::vector<LinkArea> keptLinks;
    for (LinkArea& l : links) {
        if (below(l.y)) {
            l.y -= cut;
            rest.links.push_back(std::move(l));
        } else {
            keptLinks.push_back(std::move(l));
        }
    }
    links = std::move(keptLinks);
    // Breaks are counted from the new top: with 12, 24 and 36 and a cut at 24, the rest gets 12
    // and this block keeps 12 and 24. The rest is filled first because the next step removes these
    // values.
    for (double b : lineBreaks)
        if (b > cut + kEpsilon)
            rest.lineBreaks.push_back(b - cut);
    std::erase_if(lineBreaks, [cut](double b) { return b > cut + kEpsilon; });
    height = cut;
    return rest;
}

double lineHeight(double size) { return kLineFactor * size; }

double textWidth(const QString& line, double size, bool bold)
{
    double w = 0;
    // Nothing is wrapped here; the widest paragraph counts. Soft hyphens add no width, but
    // trailing spaces do.
    for (const Line& paragraph : shape(line, size, bold))
        w = std::max(w, widthOf(paragraph));
    return w;
}

ElementPtr keptWithNext(ElementPtr element)
{
    // Sets the flag on the element passed in and returns that same element, so others who hold it
    // see the change too.
    element->keepWithNext = true;
    return element;
}
ElementPtr text(const QString& content, TextStyle style) { return std::make_shared<TextElement>(content, style); }
ElementPtr gap(double height) { return std::make_shared<GapElement>(height); }
ElementPtr padding(Edges edges, ElementPtr child) { return std::make_shared<PaddingElement>(edges, std::move(child)); }
ElementPtr column(std::vector<ElementPtr> children) { return std::make_shared<ColumnElement>(std::move(children)); }
ElementPtr centred(ElementPtr child) { return std::make_shared<CentredElement>(std::move(child)); }
ElementPtr header(ElementPtr child) { return std::make_shared<HeaderElement>(std::move(child)); }
ElementPtr anchored(const QString& name, ElementPtr child) { return std::make_shared<AnchoredElement>(name, std::move(child)); }
ElementPtr linked(const QString& target, ElementPtr child) { return std::make_shared<LinkedElement>(target, std::move(child)); }
ElementPtr picture(ImagePtr image, double boxWidth, double boxHeight)
{
    // These checks keep zero pixel sizes out of the divisions in PictureElement::layout(). A box
    // width of 0 or less is accepted there and means the full column width.
    if (!image || image->width <= 0 || image->height <= 0 || boxHeight <= 0)
        throw LayoutError("A picture without pixels cannot be placed.");
    return std::make_shared<PictureElement>(std::move(image), boxWidth, boxHeight);
}
} // namespace plumleaf::pdf
