#include "widgets/art_backdrop.h"

#include "theme/plum_theme.h"
#include "widgets/tab_order.h"

#include <QApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace plumleaf {
namespace Backdrops {
const BackdropSpec splash{QStringLiteral("assets/appimages/Plumleaf.mainpage.jpg"), 1024.0 / 559.0, std::nullopt, std::nullopt};
const BackdropSpec home{QStringLiteral("assets/appimages/Plumleaf.Menu.jpg"), 1024.0 / 559.0,
                        Fractions{0.545, 0.505, 0.845, 0.74}, std::nullopt};
const BackdropSpec myBooks{QStringLiteral("assets/appimages/mybooksfix.webp"), 469.0 / 256.0,
                           Fractions{0.3425728500355366, 0.3255208333333333, 0.6581378820184791, 0.7916666666666666},
                           std::nullopt};
const BackdropSpec createBook{QStringLiteral("assets/appimages/newcreatebook.webp"), 43.0 / 24.0,
                              Fractions{0.2688953488372093, 0.33203125, 0.7340116279069767, 0.72265625}, std::nullopt};
const BackdropSpec myPages{QStringLiteral("assets/appimages/newmypages.webp"), 43.0 / 24.0,
                           Fractions{0.34011627906976744, 0.4557291666666667, 0.6671511627906976, 0.6705729166666667},
                           std::nullopt};
const BackdropSpec pageEditor{QStringLiteral("assets/appimages/linedpagecontents.webp"), 43.0 / 24.0,
                              Fractions{0.16715116279069767, 0.3072916666666667, 0.45784883720930236, 0.7486979166666667},
                              Fractions{0.5377906976744186, 0.3177083333333333, 0.8430232558139534, 0.7486979166666666}};
const BackdropSpec settings{QStringLiteral("assets/appimages/Newsettings.webp"), 43.0 / 24.0,
                            Fractions{0.37, 0.31, 0.635, 0.725}, std::nullopt};
} // namespace Backdrops

QRectF _containedRect(QSizeF box, double aspectRatio)
{
    const double w = box.width(), h = box.height();
    // A NaN ratio (0/0) compares false and takes the second branch, as does an exact match.
    if (w / h > aspectRatio) {
        const double pw = aspectRatio * h;
        return QRectF((w - pw) / 2.0, 0.0, pw, h);
    }
    const double ph = w / aspectRatio;
    return QRectF(0.0, (h - ph) / 2.0, w, ph);
}

QRectF _contentRect(QRectF picture, Fractions f)
{
    const double pw = picture.right() - picture.left();
    const double ph = picture.bottom() - picture.top();
    const double left = picture.left() + f.left * pw;
    const double top = picture.top() + f.top * ph;
    const double right = left + (f.right - f.left) * pw;
    const double bottom = top + (f.bottom - f.top) * ph;
    return QRectF(QPointF(left + 8, top + 8), QPointF(right - 8, bottom - 8));
}

namespace {
// Decoded backdrops, shared by every screen that shows the same picture.
const QImage& backdropImage(const QString& asset)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(asset);
    if (it == cache.end()) {
        QImageReader reader(QStringLiteral(":/") + asset);
        reader.setAutoTransform(true);
        it = cache.insert(asset, reader.read());
    }
    return *it;
}

// Whole device pixels for a fractional rectangle; edges are rounded, not the size, so two
// neighbouring areas never gain or lose a pixel between them.
QRect pixelRect(const QRectF& r)
{
    const int l = qRound(r.left()), t = qRound(r.top());
    return QRect(l, t, qRound(r.right()) - l, qRound(r.bottom()) - t);
}

class PictureLayer {
public:
    void paint(QPainter& p, QWidget* w, const BackdropSpec& spec)
    {
        p.fillRect(w->rect(), PlumColors::background);
        const QRectF picture = _containedRect(QSizeF(w->size()), spec.aspectRatio);
        if (picture.width() <= 0 || picture.height() <= 0)
            return;
        const QImage& source = backdropImage(spec.asset);
        if (source.isNull())
            return;
        const qreal dpr = w->devicePixelRatioF();
        const QSize target = (picture.size() * dpr).toSize().expandedTo(QSize(1, 1));
        if (m_scaled.size() != target) {
            m_scaled = QPixmap::fromImage(source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            m_scaled.setDevicePixelRatio(dpr);
        }
        p.drawPixmap(picture.topLeft(), m_scaled);
    }

private:
    QPixmap m_scaled;  // the picture at the last drawn size
};
} // namespace

// ---------------------------------------------------------------------------------------------
class ArtBackdropPrivate {
public:
    BackdropSpec spec;
    QPointer<QWidget> child, second;
    PictureLayer layer;
};

namespace {
void placeIn(QWidget* w, const QRectF& area)
{
    if (!w)
        return;
    const QRect r = pixelRect(area);
    if (r.width() <= 0 || r.height() <= 0) {
        // A window too small for the area: the controls are hidden rather than squashed.
        w->hide();
        return;
    }
    w->setGeometry(r);
    w->show();
}
} // namespace

ArtBackdrop::ArtBackdrop(const BackdropSpec& spec, QWidget* child, QWidget* secondChild, QWidget* parent)
    : QWidget(parent), d(new ArtBackdropPrivate)
{
    d->spec = spec;
    d->child = child;
    // The second area is used only when both the rectangle and its view are given.
    if (secondChild && spec.second)
        d->second = secondChild;
    else if (secondChild)
        secondChild->hide();
    for (QWidget* w : {child, secondChild})
        if (w)
            w->setParent(this);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    relayout();
}

ArtBackdrop::~ArtBackdrop() = default;

QWidget* ArtBackdrop::child() const { return d->child; }
QWidget* ArtBackdrop::secondChild() const { return d->second; }
const BackdropSpec& ArtBackdrop::spec() const { return d->spec; }

QRectF ArtBackdrop::contentArea() const
{
    if (!d->spec.content)
        return {};
    return _contentRect(_containedRect(QSizeF(size()), d->spec.aspectRatio), *d->spec.content);
}

QRectF ArtBackdrop::secondArea() const
{
    if (!d->spec.second)
        return {};
    return _contentRect(_containedRect(QSizeF(size()), d->spec.aspectRatio), *d->spec.second);
}

void ArtBackdrop::relayout()
{
    if (d->child && d->spec.content)
        placeIn(d->child, contentArea());
    if (d->second)
        placeIn(d->second, secondArea());
}

void ArtBackdrop::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ArtBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    d->layer.paint(p, this, d->spec);
}

// ---------------------------------------------------------------------------------------------
class FullArtPrivate {
public:
    BackdropSpec spec;
    PictureLayer layer;
};

FullArt::FullArt(const BackdropSpec& spec, QWidget* parent) : QWidget(parent), d(new FullArtPrivate)
{
    d->spec = spec;
}

FullArt::~FullArt() = default;

void FullArt::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    d->layer.paint(p, this, d->spec);
}

// ---------------------------------------------------------------------------------------------
namespace {
constexpr const char* kLeftAligned = "plumLeftAligned";
}

ParchmentList::ParchmentList(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The rows take the focus, not the list: Tab goes from row to row and scrolls them into view.
    setFocusPolicy(Qt::NoFocus);
    // The column is sized here (fitContent), from the height its rows take at the list's width.
    // Left to the scroll area, rows that wrap would be counted at their narrowest, and the list
    // would scroll on into empty parchment.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The real bar stays hidden; an overlay bar sits in the 10 px kept free on the right of the
    // rows, so the rows keep their width whether or not the list scrolls.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 10, 8);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_content);
    m_content->setStyleSheet(QStringLiteral("background: transparent;"));
    // Rows that change size post a layout request to the column, and the column to the viewport.
    m_content->installEventFilter(this);
    viewport()->installEventFilter(this);

    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("plumScrollBar"));
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setStyleSheet(plumScrollBarStyle());
    QScrollBar* inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this] { syncBar(); });
    connect(inner, &QScrollBar::valueChanged, m_bar, &QScrollBar::setValue);
    connect(m_bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    m_bar->setVisible(false);
}

void ParchmentList::syncBar()
{
    // The scroll area sets the page step after the range: both are read again here.
    const QScrollBar* inner = verticalScrollBar();
    m_bar->setRange(inner->minimum(), inner->maximum());
    m_bar->setPageStep(inner->pageStep());
    m_bar->setSingleStep(inner->singleStep());
    m_bar->setValue(inner->value());
    m_bar->setVisible(inner->maximum() > inner->minimum());
}

void ParchmentList::fitContent()
{
    if (m_fitting)
        return;
    m_fitting = true;
    const QSize view = viewport()->size();
    const int width = std::max(0, view.width());
    const int rowsHeight = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width)
                                                        : m_layout->totalSizeHint().height();
    const QSize wanted(width, std::max(rowsHeight, view.height()));
    if (m_content->size() != wanted)
        m_content->resize(wanted);
    m_layout->activate();
    m_fitting = false;
    syncBar();
}

bool ParchmentList::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_content || watched == viewport()) && event->type() == QEvent::LayoutRequest) {
        // The column's own layout runs right after; the size it runs in is settled first.
        fitContent();
        showCaret();
    }
    return QScrollArea::eventFilter(watched, event);
}

void ParchmentList::followCaret(QTextEdit* edit)
{
    m_caretEdit = edit;
    auto follow = [this, edit] {
        if (m_caretEdit != edit)
            return;
        // Now, and once more after the edit has grown to hold the new text.
        showCaret();
        QTimer::singleShot(0, this, [this] { showCaret(); });
    };
    connect(edit, &QTextEdit::cursorPositionChanged, this, follow);
    connect(edit, &QTextEdit::textChanged, this, follow);
}

void ParchmentList::showCaret()
{
    if (m_caretEdit && m_caretEdit->hasFocus())
        showCaretOf(m_caretEdit);
}

void ParchmentList::revealCaret(QTextEdit* edit)
{
    showCaretOf(edit);
}

void ParchmentList::showCaretOf(QTextEdit* edit)
{
    if (!edit || !m_content->isAncestorOf(edit))
        return;
    fitContent();
    const QRect caret = edit->cursorRect();
    const QPoint top = edit->viewport()->mapTo(m_content, caret.topLeft());
    // On the first line, the panel shows from its top (its buttons and title) when that still
    // leaves the caret in sight: Ctrl+Home goes back to where the page begins.
    if (caret.top() < caret.height() && top.y() + caret.height() <= viewport()->height()) {
        verticalScrollBar()->setValue(0);
        return;
    }
    const int margin = std::min(caret.height() / 2, std::max(0, (viewport()->height() - caret.height()) / 2));
    ensureVisible(top.x(), top.y() + caret.height() / 2, 0, caret.height() / 2 + margin);
}

void ParchmentList::setChildren(const QList<QWidget*>& rows)
{
    const int keep = verticalScrollBar()->value();
    // A keyboard user keeps the focus at the same place among the list's controls (the mode
    // button stays focused when it is made anew with the other label).
    QWidget* focused = QApplication::focusWidget();
    qsizetype focusAt = -1;
    if (focused && m_content->isAncestorOf(focused)) {
        focusAt = tabStops(m_content).indexOf(focused);
        if (focusAt >= 0)
            focused->clearFocus();  // else deleting it moves the focus on by itself
    }
    for (QWidget* old : m_rows)
        if (old && !rows.contains(old))
            delete old;
    m_rows.clear();
    // Take every item out (the stretch too) and lay the new rows in order.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    for (QWidget* row : rows)
        insertRow(row);
    m_layout->addStretch(1);
    fitContent();
    if (focusAt >= 0) {
        const QList<QWidget*> stops = tabStops(m_content);
        if (!stops.isEmpty())
            stops.value(focusAt, stops.last())->setFocus(Qt::OtherFocusReason);
    }
    // Rows that are polished later may still change the range: set the position again then.
    verticalScrollBar()->setValue(keep);
    QTimer::singleShot(0, this, [this, keep] { verticalScrollBar()->setValue(keep); });
}

void ParchmentList::addRow(QWidget* row)
{
    // Before the trailing stretch.
    m_layout->takeAt(m_layout->count() - 1);
    insertRow(row);
    m_layout->addStretch(1);
}

void ParchmentList::addLeftAligned(QWidget* row)
{
    row->setProperty(kLeftAligned, true);
    addRow(row);
}

QWidget* ParchmentList::addGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    addRow(gap);
    return gap;
}

QList<QWidget*> ParchmentList::rows() const
{
    QList<QWidget*> out;
    for (const auto& r : m_rows)
        if (r)
            out.append(r);
    return out;
}

void ParchmentList::insertRow(QWidget* row)
{
    m_rows.append(row);
    if (row->property(kLeftAligned).toBool())
        m_layout->addWidget(row, 0, Qt::AlignLeft);
    else
        m_layout->addWidget(row);
    row->show();
}

void ParchmentList::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    fitContent();
    // Right edge, inside the 10 px margin of the rows.
    m_bar->setGeometry(width() - 7, 0, 6, height());
    m_bar->raise();
    showCaret();
}
} // namespace plumleaf
