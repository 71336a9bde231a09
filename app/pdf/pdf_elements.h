#pragma once
// The element tree of a document and its layout into blocks of drawing operations.
#include "pdf/pdf_image.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plumleaf::pdf {

// The document cannot be laid out (an element taller than a page, a link to nowhere, ...).
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Align { Left, Centre };

struct TextStyle {
    double size = 12;
    bool bold = false;
    bool underline = false;
    Align align = Align::Left;
};

struct Edges {
    double left = 0, top = 0, right = 0, bottom = 0;
    static Edges all(double v) { return {v, v, v, v}; }
};

// One drawing operation; coordinates in points from the block's top-left corner, y downwards.
struct DrawOp {
    enum class Kind { Text, Fill, Placeholder, Image };
    Kind kind = Kind::Fill;
    double x = 0, y = 0, w = 0, h = 0;  // the covered box (Text: its line box)
    double baseline = 0;                // Text: y of the baseline
    double size = 0;                    // Text: font size
    bool bold = false;                  // Text: Helvetica-Bold
    QByteArray bytes;                   // Text: WinAnsi codes
    ImagePtr image;                     // Image
};

struct Anchor {
    QString name;
    double y = 0;
};

struct LinkArea {
    QString target;
    double x = 0, y = 0, w = 0, h = 0;
};

struct Block {
    double width = 0, height = 0;
    std::vector<DrawOp> ops;
    std::vector<Anchor> anchors;
    std::vector<LinkArea> links;
    // Offsets (ascending) below each whole line, where a too-tall text may continue on a new page.
    std::vector<double> lineBreaks;
    // Empty space only: a flow drops it at the top of a page it had to start.
    bool spacer = false;

    void append(const Block& other, double dx, double dy);
    // Moves everything from `cut` down into a new block (shifted up by `cut`) and keeps the rest.
    Block splitAt(double cut);
};

struct Constraints {
    double width = 0;   // the text column
    double height = 0;  // the text area of a page
};

class Element {
public:
    virtual ~Element() = default;
    virtual Block layout(const Constraints& c) const = 0;
    // What the element shows, for error messages ("the text “…”").
    QString description;
    // A flow places this element on the same page as the start of the next one.
    bool keepWithNext = false;
};
using ElementPtr = std::shared_ptr<Element>;

// Marks the element to stay on the page where the next element starts (titles with their text).
ElementPtr keptWithNext(ElementPtr element);
// Text wrapped at the column width; line breaks kept. Characters outside WinAnsi become a
// stroked placeholder box; a top-level text taller than a page continues on the next one.
ElementPtr text(const QString& content, TextStyle style = {});
ElementPtr gap(double height);
ElementPtr padding(Edges edges, ElementPtr child);
ElementPtr column(std::vector<ElementPtr> children);
// Centred across and down the text area (from the top when it is taller).
ElementPtr centred(ElementPtr child);
// A section header: the child, 1 mm, a 1 pt rule across the column, then 5 mm of space.
ElementPtr header(ElementPtr child);
// Carries a named destination at the top of the child.
ElementPtr anchored(const QString& name, ElementPtr child);
// Links the child's text lines (or its whole box) to a named destination.
ElementPtr linked(const QString& target, ElementPtr child);
// A picture scaled, keeping its upright proportions, to the largest size inside the box
// (boxWidth <= 0: the column width); small pictures are enlarged.
ElementPtr picture(ImagePtr image, double boxWidth, double boxHeight);

// Font metrics used by the layout, exposed for tests and callers that measure.
double lineHeight(double size);
// Width in points of one line of text (no wrapping), placeholders included.
double textWidth(const QString& line, double size, bool bold);
} // namespace plumleaf::pdf
