/*
 * Gives the book screens their shared pieces: search and count texts, text clamped to a number of
 * lines, a wrapping row of buttons, and a list that builds its rows in batches. ClampedText takes
 * both its height and its painting from linesFor(), so the two agree; TapText adds pressing and
 * focus to it. RowColumn keeps the row maker given to setRows() and calls it for further batches
 * as the followed scroll area moves. mountOnBackdrop() and followBookEdits() tie a screen to its
 * scroll area and to the document's signals.
 */
#include "screens/book_screen_parts.h"
#include "document/library_document.h"
#include "theme/plum_theme.h"
#include "widgets/tab_order.h"
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace plumleaf {

QString searchQuery(const QString& fieldText)
{
    return fieldText.trimmed().toLower();
}

// Expects a query already passed through searchQuery(), as only the title is lower-cased here: "
// Night " becomes "night" and then matches "The Night Train". An empty query lets each title pass.
bool titlePasses(const QString& query, const QString& title)
{
    return query.isEmpty() || title.toLower().contains(query);
}

namespace {
// The number is written in the default locale, so 1200 reads "1,200 words" in US English. Only
// exactly 1 takes the singular; 0 gives "0 words".
QString counted(int n, const QString& one, const QString& many)
{
    return QLocale().toString(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}
} // namespace

QString wordsText(int words)
{
    return counted(words, QStringLiteral("word"), QStringLiteral("words"));
}

QString countsText(int words, int characters)
{
    return wordsText(words) + QStringLiteral(" \u00B7 ") + counted(characters, QStringLiteral("character"), QStringLiteral("characters"));
}

// Comes without text or parent; the caller sets the words and places it in a layout, which gives
// it an owner.
QLabel* quietLabel(const QFont& font)
{
    auto* label = new QLabel;
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0, 138));  // black at 54 %
    label->setPalette(pal);
    return label;
}

// ---- ClampedText -------------------------------------------------------------------------------

ClampedText::ClampedText(const QString& text, const QFont& font, int maxLines, qreal lineHeight, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines)), m_lineHeight(lineHeight),
      m_color(PlumColors::ink)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and wrapped lines could be cut
    // off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // New text may wrap to another number of lines, so the layout must ask for the height again. A
    // new colour needs only the repaint.
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor& color)
{
    m_color = color;
    update();
}

// A positive m_lineHeight is a multiple of the font size: 1.45 with a 14-pixel font gives 20.3 per
// line. pixelSize() is -1 for a font set in points, hence the fallback. Otherwise the font's own
// spacing is used.
qreal ClampedText::lineStep() const
{
    const QFont f = font();
    const qreal size = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
    if (m_lineHeight > 0)
        return m_lineHeight * size;
    return QFontMetricsF(f).lineSpacing();
}

// Wraps the text and returns at most m_maxLines strings, the last one shortened when text is left
// over. The height, the elision test and the painting all call this, so a change here reaches them
// together.
ClampedText::Lines ClampedText::linesFor(int width) const
{
    Lines out;
    if (m_text.isEmpty() || width <= 0) {
        out.lines.append(QString());  // an empty title is still one (empty) line
        return out;
    }
    QString text = m_text;
    // QTextLayout breaks lines at this separator, not at a newline. It is one character for one,
    // so the offsets in spans fit the changed text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
        // One line beyond the limit is enough to know that text is left over. With a limit of 2
        // and five wrapped lines, the loop stops at three spans.
        if (spans.size() > m_maxLines)
            break;
    }
    layout.endLayout();

    const QFontMetricsF metrics(font());
    for (int i = 0; i < spans.size() && i < m_maxLines; ++i) {
        const bool last = i == m_maxLines - 1 && spans.size() > m_maxLines;
        // The last allowed line takes everything from its start to the end of the text, so that
        // elidedText() has the overflow to cut.
        QString piece = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        piece.replace(QChar::LineSeparator, QLatin1Char(' '));
        if (last) {
            out.elided = true;
            piece = piece.trimmed();
            QString cut = metrics.elidedText(piece, Qt::ElideRight, width);
            if (!cut.endsWith(QChar(0x2026)))  // the rest happens to fit: still show that text was cut
                cut = metrics.elidedText(piece + QChar(0x2026), Qt::ElideRight, width);
            piece = cut;
        }
        out.lines.append(piece.trimmed());
    }
    return out;
}

bool ClampedText::isElidedAt(int width) const
{
    return linesFor(width).elided;
}

int ClampedText::heightForWidth(int width) const
{
    // Rounded up so the last line is not clipped: two lines of 20.3 need 41 pixels.
    return int(std::ceil(linesFor(width).lines.size() * lineStep()));
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Measures the first paragraph only, plus one pixel against rounding. The cap of 480 below
    // keeps long text from asking for a very wide window; the height then follows from the wrapped
    // lines.
    const int natural = int(std::ceil(metrics.horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)))) + 1;
    const int width = std::min(natural, 480);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout shrink the text, which then wraps or is elided.
    return {0, int(std::ceil(lineStep()))};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetricsF metrics(font());
    const qreal step = lineStep();
    const Lines laid = linesFor(width());
    qreal y = 0;
    for (const QString& line : laid.lines) {
        // Centres the font's height within the line step. With a step of 20, a height of 16 and an
        // ascent of 12, the first baseline lies at 2 + 12 = 14.
        const qreal baseline = y + (step - metrics.height()) / 2 + metrics.ascent();
        painter.drawText(QPointF(0, baseline), line);
        y += step;
    }
}

// ---- TapText -----------------------------------------------------------------------------------

TapText::TapText(const QString& text, const QFont& font, int maxLines, qreal lineHeight, std::function<void()> onTap,
                 QWidget* parent)
    : ClampedText(text, font, maxLines, lineHeight, parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // The role first: naming the view may already make its accessible interface.
    setProperty("plumRole", QStringLiteral("link"));
    setAccessibleName(text.isEmpty() ? QStringLiteral("(untitled)") : text);
}

// Gives the keyboard the same action as a click. Other keys, and these keys with a modifier, go on
// to the base class.
void TapText::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        tap();
        return;
    }
    ClampedText::keyPressEvent(event);
}

void TapText::tap()
{
    if (m_onTap)
        m_onTap();
}

void TapText::paintEvent(QPaintEvent* event)
{
    // Drawn in order: wash, focus ring, text on top. Each painter has its own block because a
    // widget can have only one active painter, and the base class opens another.
    if (m_pressed || m_hovered) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = PlumColors::seed;
        wash.setAlphaF(m_pressed ? 0.22 : 0.10);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(-4, 0, 4, 0), 6, 6);
        painter.fillPath(path, wash);
    }
    if (hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PlumColors::ink, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    ClampedText::paintEvent(event);
}

void TapText::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void TapText::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    // The pressed state is settled before tap(), whose callback may change the screen. A release
    // counts only if the press began here and the pointer is still inside.
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void TapText::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void TapText::leaveEvent(QEvent*)
{
    m_hovered = false;
    m_pressed = false;
    update();
}

// ---- FlowLayout --------------------------------------------------------------------------------

FlowLayout::FlowLayout(int hSpacing, int vSpacing, QWidget* parent)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass, so they are deleted here. This frees the layout items,
// not the widgets they stand for.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// The caller owns the item it gets. Null past the end is what stops loops such as the one in the
// destructor.
QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

// The largest single item sets the minimum, since items can wrap until each has a line of its own.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Places items from left to right and returns the height used; with apply false it only measures.
// In a width of 100 with spacing 6, three items 40 wide start at 0 and 46, and the third, which
// would end at 132, begins a new line.
int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the layout is narrowed to fit. As an item at the line start does not
        // wrap, it simply takes that line.
        hint.setWidth(std::min(hint.width(), rect.width()));
        // QRect::right() is one less than x plus width, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

// ---- RowColumn ---------------------------------------------------------------------------------

RowColumn::RowColumn(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Lets scrolling and size changes build further batches. Without it, maybeBuildMore() returns at
// once.
void RowColumn::follow(QScrollArea* area)
{
    m_area = area;
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { maybeBuildMore(); });
    // Queued: the range changes inside a layout pass, and adding rows there would nest layouts.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { maybeBuildMore(); }, Qt::QueuedConnection);
}

namespace {
// A row and the controls inside it that Tab reaches, in order.
QList<QWidget*> stopsOfRow(QWidget* row)
{
    QList<QWidget*> stops = tabStops(row);
    if (row->isEnabled() && (row->focusPolicy() & Qt::TabFocus))
        stops.prepend(row);
    return stops;
}
} // namespace

void RowColumn::setRows(int count, std::function<QWidget*(int)> make)
{
    // A keyboard user whose focus is on a row keeps it on the row at the same place: the same
    // control when the row shows the same item, the row itself when it shows another one.
    QWidget* focused = QApplication::focusWidget();
    qsizetype focusRow = -1, focusStop = 0;
    QString focusName;
    if (focused && isAncestorOf(focused)) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            QWidget* row = m_rows[i];
            if (row && (row == focused || row->isAncestorOf(focused))) {
                focusRow = i;
                // indexOf() gives -1 when the focused control is not a Tab stop; that becomes 0,
                // the first stop.
                focusStop = std::max<qsizetype>(0, stopsOfRow(row).indexOf(focused));
                focusName = row->accessibleName();
                break;
            }
        }
        // Hidden with its row, the focus would jump to the screen's first control meanwhile.
        focused->clearFocus();
    }
    for (const QPointer<QWidget>& row : std::as_const(m_rows)) {
        if (!row)
            continue;
        m_layout->removeWidget(row);
        row->hide();
        // Deleted later because the call may come from a control inside this very row. Hiding it
        // first takes it off the screen at once.
        row->deleteLater();
    }
    m_rows.clear();
    m_make = std::move(make);
    m_count = std::max(0, count);
    buildMore();
    if (focusRow >= 0)
        refocus(focusRow, focusStop, focusName);
}

// Clamps to the last row: with focus on row 5 of 6 and one row removed, row 4 gets it. Batches are
// built until that row exists. An empty list makes row -1, and the focus goes outside the list.
void RowColumn::refocus(qsizetype row, qsizetype stop, const QString& name)
{
    row = std::min<qsizetype>(row, m_count - 1);
    while (row >= m_rows.size() && m_rows.size() < m_count)
        buildMore();
    QWidget* target = nullptr;
    if (row >= 0 && row < m_rows.size() && m_rows[row]) {
        QWidget* rowWidget = m_rows[row];
        rowWidget->show();  // the layout would show it on the next pass; the focus needs it now
        const QList<QWidget*> stops = stopsOfRow(rowWidget);
        if (!stops.isEmpty())
            target = rowWidget->accessibleName() == name ? stops.value(stop, stops.first()) : stops.first();
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);  // the new row stands where the old one stood
        return;
    }
    // No row to stand on (an empty list): the control before the list.
    focusAndReveal(neighbourStop(window(), this, false), Qt::OtherFocusReason);
}

// Keeps a null for a row deleted elsewhere, so an index here still matches the item number given
// to the row maker.
QList<QWidget*> RowColumn::builtRows() const
{
    QList<QWidget*> rows;
    for (const QPointer<QWidget>& row : m_rows)
        rows.append(row.data());
    return rows;
}

void RowColumn::buildAll()
{
    while (m_rows.size() < m_count)
        buildMore();
}

// Adds the next batch in order, so m_rows[i] is the widget made for item i. Both the clamp here
// and m_make depend on setRows() having run.
void RowColumn::buildMore()
{
    const int end = std::min<int>(m_count, int(m_rows.size()) + batch);
    for (int i = int(m_rows.size()); i < end; ++i) {
        QWidget* row = m_make(i);
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    // Every layout up to the list hears of the new rows now, so the list grows in the same pass
    // in which they are placed instead of squeezing all rows into the old height for a frame.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        w->updateGeometry();
        if (!m_area || w == m_area->widget())
            break;
    }
}

void RowColumn::maybeBuildMore()
{
    if (!m_area || m_rows.size() >= m_count || !isVisible())
        return;
    QWidget* viewport = m_area->viewport();
    // mapTo() below requires the viewport to be an ancestor.
    if (!viewport->isAncestorOf(this))
        return;
    // Build ahead while less than two screens' worth of rows is left below the visible part.
    const int view = std::max(viewport->height(), 1);
    const int builtBottom = mapTo(viewport, QPoint(0, height())).y();
    // With a viewport 600 high and rows ending at 1500, 900 is less than 1200, so one batch is
    // added. The range change that follows queues another check, which goes on until enough is
    // built.
    if (builtBottom - view < 2 * view)
        buildMore();
}

QWidget* makeColumn(QWidget* parent, QVBoxLayout** layout)
{
    auto* column = new QWidget(parent);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (layout)
        *layout = box;
    return column;
}

// The ParchmentList serves as the scroll area the rows follow, so it both holds the content and
// triggers the building of rows.
void mountOnBackdrop(QWidget* screen, const BackdropSpec& backdrop, ParchmentList* list, QWidget* content, RowColumn* rows)
{
    list->setChildren({content});
    if (rows)
        rows->follow(list);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ArtBackdrop(backdrop, list));
}

// Calls onShape for changes to the book or one of its chapters, and onPage for one of its pages.
// The screen is the connection context, so the calls end with it. The book is held as a raw
// pointer, so the caller must keep it alive as long as the screen.
void followBookEdits(QWidget* screen, const Book* book, std::function<void()> onShape, std::function<void()> onPage)
{
    const LibraryDocument& doc = LibraryDocument::instance();
    QObject::connect(&doc, &LibraryDocument::bookChanged, screen, [book, onShape](const Book* changed) {
        if (changed == book)
            onShape();
    });
    QObject::connect(&doc, &LibraryDocument::chapterChanged, screen, [book, onShape](const Chapter* chapter) {
        // Looks through the book's present chapters, so a chapter added later is followed too and
        // one that has left is ignored.
        for (const ChapterPtr& c : book->chapters)
            if (c.get() == chapter)
                return onShape();
    });
    QObject::connect(&doc, &LibraryDocument::pageChanged, screen, [book, onPage](const PageModel* page) {
        for (const ChapterPtr& c : book->chapters)
            for (const PagePtr& p : c->pages)
                if (p.get() == page)
                    return onPage();
    });
}

} // namespace plumleaf
