#pragma once
// A document of laid-out pages and its serialisation as PDF 1.4.
#include "pdf/pdf_elements.h"
#include <vector>

namespace plumleaf::pdf {

class ObjectWriter;

struct PageFormat {
    double width = 0, height = 0;
    // 21.0 × 29.7 cm at 72 points to the inch.
    static PageFormat a4() { return {21.0 / 2.54 * 72, 29.7 / 2.54 * 72}; }
};

struct Page {
    PageFormat format;
    Block content;  // in page coordinates from the top-left corner
};

class Document {
public:
    // One page holding `content` inside the margins; what does not fit is cut off at the edge.
    void addPage(PageFormat format, Edges margins, const ElementPtr& content);
    // Places the elements top-down from the top margin, starting a new page whenever the next one
    // does not fit. A text taller than a whole page continues on the next pages line by line;
    // any other element that tall is a LayoutError.
    void addFlow(PageFormat format, Edges margins, const std::vector<ElementPtr>& elements);

    const std::vector<Page>& pages() const { return pages_; }

    // Writes the whole document. Throws LayoutError when a link names no destination.
    void save(ObjectWriter& writer) const;

private:
    std::vector<Page> pages_;
};
} // namespace plumleaf::pdf
