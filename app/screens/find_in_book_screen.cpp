/*
 * Searches the pages of one book and lists each hit as a card with the page title, the chapter
 * title and a snippet with the found words marked. search() runs on every change of the text: it
 * builds the index if there is none, fills m_hits, words the summary and hands the row column a
 * factory that reads m_hits by row number, so hits and rows are replaced together. An edit to the
 * book drops the index; the new search runs at once if the screen is visible, otherwise in
 * showEvent(). openHit() opens the page at the match and remembers the row, so that focus can
 * return there.
 */
#include "screens/find_in_book_screen.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include "screens/book_screen_parts.h"
#include "screens/leave_when_removed.h"
#include "screens/page_editor_screen.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_text_field.h"
#include "widgets/tab_order.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace plumleaf {
namespace {
// kGapBelow belongs to the widget's height but not to the painted card, which is what separates
// one row from the next.
constexpr int kPadH = 10, kPadV = 6, kGapBelow = 6, kSnippetLines = 3;
constexpr double kRadius = 14;
const QColor kQuiet(0, 0, 0, 138);          // black at 54 %
const QColor kMarkWash(0xE8, 0xC3, 0x6A);  // a highlighter's yellow on parchment

// Rounded up to whole pixels: 13 * 1.45 = 18.85 gives 19, and 14 * 1.45 = 20.3 gives 21 for the
// snippet.
double chapterLineHeight() { return std::ceil(13 * 1.45); }
double snippetLineHeight() { return std::ceil(14 * 1.45); }

// The snippet laid out at `width`, at most kSnippetLines lines, the found words bold on a wash.
std::shared_ptr<QTextLayout> laySnippet(const Snippet& snippet, int width)
{
    auto layout = std::make_shared<QTextLayout>(snippet.text, plumBody(14));
    QTextCharFormat mark;
    mark.setFontWeight(QFont::Bold);
    mark.setBackground(kMarkWash);
    layout->setFormats({{snippet.mark.start, snippet.mark.length, mark}});
    QTextOption option;
    // A word longer than the line is split rather than running past the card's edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const QFontMetricsF fm(plumBody(14));
    const double step = snippetLineHeight();
    layout->beginLayout();
    for (int n = 0; n < kSnippetLines; ++n) {
        QTextLine line = layout->createLine();
        // An invalid line means the text is used up. Text left after the third line gets no line
        // and is not drawn.
        if (!line.isValid())
            break;
        // A card narrower than its padding would give a negative width.
        line.setLineWidth(std::max(1, width));
        // Lines sit at a fixed step of 21 px (0, 21, 42), each centred in its step, so
        // heightForWidth() can multiply the line count by the step.
        line.setPosition(QPointF(0, n * step + (step - fm.height()) / 2));
    }
    layout->endLayout();
    return layout;
}
} // namespace

// ---- FoundPlace --------------------------------------------------------------------------------

FoundPlace::FoundPlace(const QString& page, const QString& chapter, Snippet snippet, std::function<void()> onOpen,
                       QWidget* parent)
    : PlumPressable(parent), m_page(page), m_chapter(chapter), m_snippet(std::move(snippet))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag the layout would not ask heightForWidth(), and cards would not grow as
    // their snippet wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("%1, %2").arg(page.isEmpty() ? QStringLiteral("(untitled)") : page, chapter));
    setAccessibleDescription(m_snippet.text);
    connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen)
            onOpen();
    });
}

// Keeps layouts by width, because measuring and painting ask for the same one repeatedly. The
// reference is good only until a later call empties the cache, so use it at once.
const QTextLayout& FoundPlace::snippetAt(int width) const
{
    if (const auto hit = m_laidOut.constFind(width); hit != m_laidOut.constEnd())
        return **hit;
    // Resizing brings a new width at each step; a fifth width empties the cache instead of letting
    // it grow.
    if (m_laidOut.size() >= 4)
        m_laidOut.clear();
    return *(m_laidOut[width] = laySnippet(m_snippet, width));
}

int FoundPlace::heightForWidth(int width) const
{
    const double title = QFontMetricsF(plumTitle(15)).lineSpacing();
    // An empty snippet still takes one line. Two lines give 6 + 19 + 42 + 6 + 6 = 79 px plus the
    // title's line spacing.
    const int lines = std::max(1, snippetAt(width - 2 * kPadH).lineCount());
    return int(std::ceil(kPadV + title + chapterLineHeight() + lines * snippetLineHeight() + kPadV + kGapBelow));
}

QSize FoundPlace::sizeHint() const
{
    // Before the first layout there may be no width yet, so 480 is assumed.
    return {240, heightForWidth(width() > 0 ? width() : 480)};
}

void FoundPlace::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, width(), height() - kGapBelow);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    QColor fill = PlumColors::fieldFill;
    fill.setAlphaF(0.9);
    p.setPen(Qt::NoPen);
    p.fillPath(shape, fill);
    // A pressed card gets the stronger tint even while the mouse is over it.
    if (underMouse() || isDown()) {
        QColor tint = PlumColors::ink;
        tint.setAlphaF(isDown() ? 0.10 : 0.04);
        p.fillPath(shape, tint);
    }
    QPainterPath ring;
    // Inset by 1 px with the radius reduced by as much, so the ring runs parallel to the card's
    // edge.
    ring.addRoundedRect(card.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    paintFocusRing(p, ring);

    const int room = width() - 2 * kPadH;
    const QFont titleFont = plumTitle(15);
    const QFontMetricsF tm(titleFont);
    double y = kPadV;
    p.setFont(titleFont);
    p.setPen(PlumColors::ink);
    // drawText() takes the baseline, hence the added ascent.
    p.drawText(QPointF(kPadH, y + tm.ascent()), tm.elidedText(m_page, Qt::ElideRight, room));
    y += tm.lineSpacing();

    const QFont chapterFont = plumBody(13);
    const QFontMetricsF cm(chapterFont);
    p.setFont(chapterFont);
    p.setPen(kQuiet);
    const double ch = chapterLineHeight();
    p.drawText(QPointF(kPadH, y + (ch - cm.height()) / 2 + cm.ascent()), cm.elidedText(m_chapter, Qt::ElideRight, room));
    y += ch;

    p.setPen(PlumColors::ink);
    // This is the width heightForWidth() measured with, so the drawn lines fit the height reserved
    // for them.
    snippetAt(room).draw(&p, QPointF(kPadH, y));
}

// ---- FindInBookScreen --------------------------------------------------------------------------

FindInBookScreen::FindInBookScreen(BookPtr book, bool viewing, QWidget* parent)
    : QWidget(parent), m_book(std::move(book)), m_viewing(viewing)
{
    m_list = new ParchmentList;
    QVBoxLayout* column = nullptr;
    QWidget* content = makeColumn(nullptr, &column);

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(6, 6, buttons);
    m_back = new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 13, 6);
    flow->addWidget(m_back);
    column->addWidget(buttons);
    column->addSpacing(8);

    column->addWidget(new ClampedText(QStringLiteral("Find in Book"), plumTitle(20), 1));
    auto* bookTitle = new ClampedText(m_book->title, plumBody(14), 1, 1.45);
    bookTitle->setColor(kQuiet);
    column->addWidget(bookTitle);
    column->addSpacing(6);

    m_search = new PlumTextField(QStringLiteral("Find in the pages"));
    m_search->setTextFont(plumBody(14));
    connect(m_search, &PlumTextField::textChanged, this, &FindInBookScreen::search);
    // Enter opens the first place found, as the first row would.
    connect(m_search->lineEdit(), &QLineEdit::returnPressed, this, [this] { openHit(0); });
    column->addWidget(m_search);
    column->addSpacing(6);

    m_summary = quietLabel(plumBody(14));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    column->addSpacing(6);

    m_rows = new RowColumn;
    column->addWidget(m_rows);
    column->addStretch(1);
    mountOnBackdrop(this, Backdrops::createBook, m_list, content, m_rows);

    leaveWhenRemoved(this, [this] { return LibraryDocument::instance().contains(m_book.get()); });
    // Titles, page order and page text all show in the results, so both kinds of change are
    // handled alike.
    followBookEdits(this, m_book.get(), [this] { bookEdited(); }, [this] { bookEdited(); });
    search();
}

void FindInBookScreen::bookEdited()
{
    // The index was built from the text before the edit, so it is dropped even while the screen is
    // covered.
    m_index.reset();
    // Shown, the list follows at once; covered (a found page open above it), it follows when
    // the user comes back, so the row they left from is still theirs to come back to.
    if (isVisible())
        search();
    else
        m_stale = true;
}

void FindInBookScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_stale)
        return;
    m_stale = false;
    search();
    // The row the user opened was made anew: the focus goes to the one now in its place.
    const int opened = m_opened;
    // Runs once the event loop is reached again, after the show event is done. `this` as context
    // cancels it if the screen is destroyed first.
    QTimer::singleShot(0, this, [this, opened] {
        QWidget* focused = QApplication::focusWidget();
        // Focus stays put if no row was opened, or if a visible widget of this screen already has
        // it.
        if (opened < 0 || (focused && isAncestorOf(focused) && focused->isVisible()))
            return;
        const QList<FoundPlace*> rows = places();
        // places() holds only rows already made, so the number is clamped: with 5 rows, opened 7
        // goes to row 4, the last.
        if (!rows.isEmpty())
            focusAndReveal(rows.value(std::min<int>(opened, int(rows.size()) - 1)), Qt::OtherFocusReason);
    });
}

void FindInBookScreen::search()
{
    // Judged on the folded text, so input that folds to nothing counts as not typed and leaves the
    // hits empty.
    const bool typed = !foldedQuery(m_search->text()).isEmpty();
    m_hits = {};
    if (typed) {
        if (!m_index)
            m_index.emplace(*m_book);  // the pages folded once, then searched at every keystroke
        m_hits = m_index->find(m_search->text());
    }

    // all_of is also true for a book without chapters, which therefore gets the same message.
    const bool noPages = std::all_of(m_book->chapters.cbegin(), m_book->chapters.cend(),
                                     [](const ChapterPtr& c) { return c->pages.isEmpty(); });
    // Gives "1 match" or "2 matches", with the number grouped for the user's locale.
    const auto count = [](qsizetype n, const char* one, const char* many) {
        return QLocale().toString(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    if (noPages)
        m_summary->setText(QStringLiteral("This book has no pages yet."));
    else if (!typed)
        m_summary->setText(QStringLiteral("Type a word or a sentence to find it on every page of this book."));
    else if (m_hits.isEmpty())
        m_summary->setText(QStringLiteral("No page holds that text."));
    else
        m_summary->setText(count(m_hits.size(), "match", "matches") + QStringLiteral(" on ")
                           + count(m_hits.pageCount(), "page", "pages"));

    // Rows are made as the list is scrolled: a search that finds thousands of places costs the
    // snippets of the first screenful only.
    m_rows->setRows(int(m_hits.size()), [this](int i) {
        // Read when the row is made, perhaps long after the search, so m_hits must not change
        // without a new setRows().
        const BookHit hit = m_hits.at(i);
        return new FoundPlace(hit.page->title, hit.chapter->title, snippetAround(hit.page->content, hit.span),
                              [this, i] { openHit(i); });
    });
}

QList<FoundPlace*> FindInBookScreen::places() const
{
    return rowsOfType<FoundPlace>(m_rows);
}

void FindInBookScreen::openHit(int index)
{
    // Enter calls this with 0 even when nothing was found.
    if (index < 0 || index >= m_hits.size())
        return;
    const BookHit hit = m_hits.at(index);
    // A hit can outlive its page's place in the library, in which case nothing opens.
    if (!LibraryDocument::instance().contains(hit.page.get()))
        return;
    // showEvent() uses this number to put the focus back after the list has been rebuilt.
    m_opened = index;
    auto* editor = new PageEditorScreen(hit.page, !m_viewing);
    editor->showMatch(hit.span.start, hit.span.length);  // before the fade takes its first picture
    PlumRoute::fade(this, editor);
}

} // namespace plumleaf
