/*
 * Paints and drives custom clickable views on top of Qt's button class, which keeps the down state
 * and emits clicked. A mouse press goes to the toolkit first; if that leaves the view down, the
 * view starts its ripple, whose two animations repaint the owner while the ink spreads and fades.
 * Painting runs back to front: surface, hover tint and ripple, focus ring, then text or symbol.
 * Size hints, hit tests and painting build on the same margins and line breaks, so a changed
 * padding has to be followed through all of them. Actions are stored functions, called from a
 * local copy when clicked fires.
 */
#include "widgets/plum_button.h"

#include "theme/plum_theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace plumleaf {
namespace {
constexpr double kButtonRadius = 28;
constexpr double kSideShadow = 2;    // room left and right of a surface for its shadow
constexpr double kTopShadow = 1;
constexpr double kBottomShadow = 4;  // elevation 3 casts downwards

// Elevation as a few soft layers of black that add up to about 38 % right under the surface.
void paintShadow(QPainter& p, const QPainterPath& shape, int elevation)
{
    // Each layer is the shape grown about its centre by `spread` and moved down by `drop`. At
    // elevation 3 the faintest layer grows 1.5 px a side and drops 0.9 px, while the darkest keeps
    // its size and drops 1.95 px. The shape must have a width and height above zero, since the
    // scale divides by both.
    p.save();
    p.setPen(Qt::NoPen);
    static const double alphas[] = {0.05, 0.07, 0.10, 0.16};
    for (int i = 0; i < 4; ++i) {
        const double spread = (3 - i) * 0.5 * elevation / 3.0;
        const double drop = (0.4 + i * 0.35) * elevation / 3.0 + 0.5;
        QTransform t;
        const QRectF b = shape.boundingRect();
        // QTransform applies the last call first: the centre moves to the origin, the shape is
        // scaled there, then it goes back to its place plus the drop.
        t.translate(b.center().x(), b.center().y() + drop);
        t.scale((b.width() + 2 * spread) / b.width(), (b.height() + 2 * spread) / b.height());
        t.translate(-b.center().x(), -b.center().y());
        p.setBrush(QColor(0, 0, 0, int(255 * alphas[i])));
        p.drawPath(t.map(shape));
    }
    p.restore();
}

// A surface's hover tint and its ink ripple, both clipped to the surface's shape.
void paintHoverAndRipple(QPainter& p, const QPainterPath& shape, const InkRipple& ripple, bool hovered)
{
    // The tint is drawn with the painter's current pen, so callers set Qt::NoPen first; otherwise
    // the shape would get an outline.
    if (hovered) {
        QColor hover = PlumColors::ink;
        hover.setAlphaF(0.04);
        p.setBrush(hover);
        p.drawPath(shape);
    }
    // The clip is undone again at once, because the focus ring and the text are painted later with
    // the same painter.
    p.save();
    p.setClipPath(shape);
    ripple.paint(p);
    p.restore();
}

// The radius is capped at half the shorter side: a 124 × 40 surface asked for 28 gets 20 and so
// has fully round ends.
QPainterPath roundedPath(const QRectF& r, double radius)
{
    QPainterPath path;
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2.0);
    path.addRoundedRect(r, rr, rr);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------------
InkRipple::InkRipple(QWidget* owner) : QObject(owner), m_owner(owner)
{
    // Both animations are children of the ripple, and the ripple is a child of its owner, so they
    // go together and the callbacks can use m_owner freely.
    m_grow = new QVariantAnimation(this);
    m_grow->setDuration(280);
    m_grow->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_radius = v.toDouble();
        m_owner->update();
    });
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(260);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        m_owner->update();
    });
}

// Restarts the ink from a tenth of its full radius, even while an earlier ripple is still fading.
void InkRipple::press(QPointF at, double maxRadius)
{
    // A fade still running would go on lowering the opacity that is set to full below.
    m_fade->stop();
    m_center = at;
    m_maxRadius = maxRadius;
    m_opacity = 1.0;
    m_grow->stop();
    m_grow->setStartValue(maxRadius * 0.1);
    m_grow->setEndValue(maxRadius);
    m_grow->start();
}

// Only the opacity is animated here. The growth is left running, so after a quick click the circle
// still spreads while it fades.
void InkRipple::release()
{
    m_fade->stop();
    // Fading starts from the current opacity, so a second release does not flash back to full ink,
    // and a release without a press stays at 0.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void InkRipple::paint(QPainter& p) const
{
    // The opacity is 0 until the first press and again after a finished fade, so an idle ripple
    // costs nothing.
    if (m_opacity <= 0.0)
        return;
    QColor ink = PlumColors::ink;
    // Full ink is 12 % opaque; halfway through the fade, at opacity 0.5, it is 6 %.
    ink.setAlphaF(0.12 * m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(m_center, m_radius, m_radius);
}

// ---------------------------------------------------------------------------------------------
PlumPressable::PlumPressable(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // With WA_Hover Qt repaints the view when the pointer enters or leaves, which keeps the
    // underMouse() tint current.
    setAttribute(Qt::WA_Hover);
}

void PlumPressable::keyPressEvent(QKeyEvent* e)
{
    // Space is the toolkit's (pressed on key down, clicked on key up); Enter clicks at once.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // click() runs the connected action before it returns, and that action may close the
        // screen, so nothing here uses the button afterwards.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// The 2 px pen is centred on the path. Callers pass a path inset by 1 px, so the ring's outer edge
// falls on the edge of the surface.
void PlumPressable::paintFocusRing(QPainter& p, const QPainterPath& shape) const
{
    if (!hasFocus())
        return;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PlumColors::ink, 2.0));
    p.drawPath(shape);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
PlumButton::PlumButton(const QString& label, std::function<void()> onPressed, bool expand, double fontSize,
                       double verticalPadding, QWidget* parent)
    : PlumPressable(parent), m_label(label), m_expand(expand), m_fontSize(fontSize),
      m_verticalPadding(verticalPadding), m_ripple(new InkRipple(this))
{
    // The height is fixed to the hint in both cases; `expand` only decides whether the layout may
    // stretch or shrink the width.
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action may close the screen that holds the button: it runs from a copy.
        if (const auto action = m_onPressed)
            action();
    });
    // Goes through the setter so that the enabled state and the cursor match the action from the
    // start.
    setOnPressed(std::move(onPressed));
}

QString PlumButton::label() const { return m_label; }

void PlumButton::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// The clicked handler reads m_onPressed at the time of the click, so replacing the action needs no
// new connection.
void PlumButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setEnabled(bool(m_onPressed));
    setCursor(m_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Both values feed sizeHint(), so the layout has to be told as well as the painter.
void PlumButton::setMetrics(double fontSize, double verticalPadding)
{
    m_fontSize = fontSize;
    m_verticalPadding = verticalPadding;
    updateGeometry();
    update();
}

QSize PlumButton::sizeHint() const
{
    // The 24 px are 12 on each side of the label, the same amount labelScale() leaves free, so a
    // button at its hinted width shows its label unscaled. A label 100 px wide gives 124, plus 4
    // for the side shadows: 128.
    const QFontMetricsF fm(plumTitle(m_fontSize));
    // The toolkit's standard button is at least 64 × 40.
    const double w = std::max(64.0, fm.horizontalAdvance(m_label) + 24);
    const double h = std::max(40.0, fm.height() + 2 * m_verticalPadding);
    // Rounded up, as a lost fraction of a pixel would make the label scale down slightly.
    return QSize(int(std::ceil(w + 2 * kSideShadow)), int(std::ceil(h + kTopShadow + kBottomShadow)));
}

QSize PlumButton::minimumSizeHint() const
{
    // An expanding button can shrink to 36 px: 24 of padding, 4 of shadow room and 8 for the
    // label. A fixed one never asks for less than its hint.
    const QSize hint = sizeHint();
    // An expanding button may be narrower than its label: the label then scales down.
    return m_expand ? QSize(int(24 + 2 * kSideShadow + 8), hint.height()) : hint;
}

// The white area without the shadow margins: a 128 × 45 widget has a 124 × 40 surface at (2, 1).
QRectF PlumButton::surface() const
{
    return QRectF(kSideShadow, kTopShadow, width() - 2 * kSideShadow, height() - kTopShadow - kBottomShadow);
}

// QAbstractButton asks this before it goes down, so a press on the shadow margin neither clicks
// nor starts a ripple.
bool PlumButton::hitButton(const QPoint& pos) const
{
    return surface().contains(pos);
}

// Compares the label at full size with the surface less its padding: 100 px of text in 76 px of
// room gives 0.76. An empty label returns 1 before the division, and negative room gives 0.
double PlumButton::labelScale() const
{
    const QFontMetricsF fm(plumTitle(m_fontSize));
    const double room = surface().width() - 24;
    const double text = fm.horizontalAdvance(m_label);
    if (text <= room || text <= 0)
        return 1.0;
    return std::max(0.0, room / text);
}

void PlumButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF s = surface();
    // paintShadow() divides by the width and height of the shape, so an empty surface must not get
    // that far.
    if (s.width() <= 0 || s.height() <= 0)
        return;
    const QPainterPath shape = roundedPath(s, kButtonRadius);
    const bool enabled = isEnabled();
    if (enabled)
        paintShadow(p, shape, isDown() ? 6 : 3);
    p.setPen(Qt::NoPen);
    // A disabled button is flat: no shadow, a cream fill, no hover tint and a label at 38 % ink. A
    // pressed one doubles its elevation from 3 to 6.
    p.setBrush(enabled ? QColor(Qt::white) : QColor(0xF3, 0xEE, 0xE6));
    p.drawPath(shape);
    paintHoverAndRipple(p, shape, *m_ripple, enabled && underMouse());
    paintFocusRing(p, roundedPath(s.adjusted(1, 1, -1, -1), kButtonRadius));

    QFont font = plumTitle(m_fontSize);
    p.setFont(font);
    QColor ink = PlumColors::ink;
    if (!enabled)
        ink.setAlphaF(0.38);
    p.setPen(ink);
    const double scale = labelScale();
    // With the origin at the centre of the surface, scaling keeps the label centred, and the text
    // position below can be given in unscaled units.
    p.translate(s.center());
    p.scale(scale, scale);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(m_label);
    // Centre on the cap height so Cinzel's all-capitals look centred.
    const double baseline = (fm.capHeight() > 0 ? fm.capHeight() : fm.ascent() * 0.7) / 2.0;
    // The baseline lies half a cap height below the centre: capitals 14 px tall reach from 7 above
    // to 7 below. A font that reports no cap height is taken as 0.7 of its ascent.
    p.drawText(QPointF(-tw / 2.0, baseline), m_label);
}

void PlumButton::mousePressEvent(QMouseEvent* e)
{
    // The toolkit goes first, because isDown() tells only afterwards whether the press was taken.
    PlumPressable::mousePressEvent(e);
    if (isDown()) {
        const QRectF s = surface();
        // The surface's diagonal is the longest distance inside it, so the ink covers everything
        // even from a corner: 30 × 40 would need 50.
        m_ripple->press(e->position(), std::hypot(s.width(), s.height()));
    }
}

void PlumButton::mouseReleaseEvent(QMouseEvent* e)
{
    // The fade starts before the toolkit handles the release, since that emits clicked and the
    // action may destroy the button and its ripple.
    if (e->button() == Qt::LeftButton)
        m_ripple->release();
    PlumPressable::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------------
namespace {
// kEntryGapBelow is an empty strip inside the widget under the card. It separates stacked rows and
// counts in the height, but is neither painted nor clickable.
constexpr int kEntryPadH = 10, kEntryPadV = 6, kEntryGapBelow = 6, kActionGap = 6, kActionRowGap = 4;
constexpr double kEntryRadius = 14;

// 13 × 1.45 is 18.85, rounded up to 19 px.
double subtitleLineHeight() { return std::ceil(13 * 1.45); }
} // namespace

PlumEntry::PlumEntry(const QString& title, const QString& subtitle, std::function<void()> onTap,
                     const QList<QWidget*>& actions, QWidget* parent)
    : PlumPressable(parent), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap)), m_actions(actions),
      m_ripple(new InkRipple(this))
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The title wraps, and so do the actions, so the height follows from the width the layout
    // gives.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(title.isEmpty() ? QStringLiteral("(untitled)") : title);
    describe();
    for (QWidget* a : m_actions) {
        a->setParent(this);
        // "Rename" alone does not say what is renamed when a screen reader reads it.
        if (a->accessibleDescription().isEmpty())
            a->setAccessibleDescription(title);
        // setParent() hides a widget, so each action has to be shown again. From here on the entry
        // owns it.
        a->show();
    }
    connect(this, &QAbstractButton::clicked, this, &PlumEntry::tap);
}

QString PlumEntry::title() const { return m_title; }
QString PlumEntry::subtitle() const { return m_subtitle; }
QList<QWidget*> PlumEntry::actions() const { return m_actions; }

void PlumEntry::setNote(const QString& note)
{
    if (note == m_note)
        return;
    m_note = note;
    // The cached lines were broken for the old note's width and would now run into the new note or
    // stop too early.
    m_titleLinesAt.clear();
    describe();
    updateGeometry();
    update();
}

// Joins the subtitle and the note for screen readers, leaving out whichever is empty so that no
// stray comma is read. Called again whenever the note changes.
void PlumEntry::describe()
{
    QStringList parts;
    for (const QString& part : {m_subtitle, m_note})
        if (!part.isEmpty())
            parts << part;
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

double PlumEntry::noteRoom() const
{
    return m_note.isEmpty() ? 0 : QFontMetricsF(plumBody(13)).horizontalAdvance(m_note) + 12;
}

void PlumEntry::tap()
{
    if (!m_onTap)
        return;
    // Copied first, because the action may destroy the entry and m_onTap with it.
    const auto action = m_onTap;
    action();
}

QStringList PlumEntry::titleLines(int width) const
{
    // Layouts ask for the same few widths again and again; a long list asks for hundreds of rows.
    if (const auto hit = m_titleLinesAt.constFind(width); hit != m_titleLinesAt.constEnd())
        return *hit;
    // The cache is emptied as a whole once it holds 8 widths, which bounds its size while a window
    // is dragged through many widths. The width alone serves as key because the title is never
    // changed and setNote() clears the cache.
    if (m_titleLinesAt.size() >= 8)
        m_titleLinesAt.clear();
    return m_titleLinesAt[width] = layTitleLines(width);
}

QStringList PlumEntry::layTitleLines(int width) const
{
    const QFont font = plumTitle(15);
    const QFontMetricsF fm(font);
    // Both lines are kept clear of the note, not just the first. Width 240 with a note taking 60
    // leaves 240 - 20 - 60 = 160. At least 1 px remains, however narrow the row.
    const int room = std::max(1, width - 2 * kEntryPadH - int(std::ceil(noteRoom())));
    QTextLayout layout(m_title, font);
    QTextOption opt;
    // Breaks inside a word when it is wider than the room, so a long title without spaces still
    // wraps.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no length until its width is set, so this must come before textLength() is
        // read.
        line.setLineWidth(room);
        if (lines.size() == 1) {
            // The second line takes the rest, cut with an ellipsis when it does not fit.
            const QString rest = m_title.mid(line.textStart());
            // simplified() turns line breaks in the remaining title into single spaces, so the
            // rest can be drawn as one line.
            lines.append(fm.elidedText(rest.simplified(), Qt::ElideRight, room));
            break;
        }
        lines.append(m_title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line is returned, so heightForWidth() reserves a title row even for an empty
    // title.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// Flows the actions from left to right in rows and returns the total height; positions start at
// (0, 0). Without `apply` it only measures. In 220 px of room, three 100 × 34 actions land at x 0
// and 106, then on a second row at y 38, which makes 72.
int PlumEntry::placeActions(int width, bool apply) const
{
    if (m_actions.isEmpty())
        return 0;
    const int room = std::max(1, width - 2 * kEntryPadH);
    int x = 0, y = 0, rowHeight = 0;
    for (QWidget* a : m_actions) {
        const QSize s = a->sizeHint();
        // The x > 0 test keeps an action wider than the room on its row instead of leaving an
        // empty row above it.
        if (x > 0 && x + s.width() > room) {
            x = 0;
            y += rowHeight + kActionRowGap;
            rowHeight = 0;
        }
        if (apply)
            a->setGeometry(x, y, s.width(), s.height());  // offset by the caller
        x += s.width() + kActionGap;
        rowHeight = std::max(rowHeight, s.height());
    }
    return y + rowHeight;
}

// Adds up what paintEvent() and resizeEvent() lay out, so the three must change together. One 20
// px title line with a subtitle gives 6 + 20 + 19 + 6 + 6 = 57; a 34 px action row adds 4 + 34.
int PlumEntry::heightForWidth(int width) const
{
    const QFontMetricsF title(plumTitle(15));
    double h = kEntryPadV + titleLines(width).size() * title.lineSpacing();
    if (!m_subtitle.isEmpty())
        h += subtitleLineHeight();
    if (!m_actions.isEmpty())
        h += 4 + placeActions(width, false);
    h += kEntryPadV + kEntryGapBelow;
    return int(std::ceil(h));
}

QSize PlumEntry::sizeHint() const
{
    // The 240 px are only a nominal width; at any other width the layout asks heightForWidth().
    return QSize(240, heightForWidth(240));
}

QSize PlumEntry::minimumSizeHint() const
{
    return QSize(2 * kEntryPadH + 20, heightForWidth(2 * kEntryPadH + 20));
}

void PlumEntry::resizeEvent(QResizeEvent*)
{
    const QFontMetricsF title(plumTitle(15));
    // The same sum as in heightForWidth() down to the actions: 6 + 20 + 19 + 4 puts them at y 49
    // under one 20 px title line and a subtitle.
    double top = kEntryPadV + titleLines(width()).size() * title.lineSpacing();
    if (!m_subtitle.isEmpty())
        top += subtitleLineHeight();
    top += 4;
    placeActions(width(), true);
    // placeActions() has just set positions counted from (0, 0), so the offset is added once per
    // resize and does not pile up.
    for (QWidget* a : m_actions)
        a->move(a->x() + kEntryPadH, a->y() + int(std::round(top)));
    // A size hint that changes with the width is told to the layout.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

QRectF PlumEntry::card() const
{
    return QRectF(0, 0, width(), height() - kEntryGapBelow);
}

// Clicks in the gap between two rows therefore do nothing.
bool PlumEntry::hitButton(const QPoint& pos) const
{
    return card().contains(pos);
}

void PlumEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedPath(card(), kEntryRadius);
    QColor fill = PlumColors::fieldFill;
    fill.setAlphaF(0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shape);
    paintHoverAndRipple(p, shape, *m_ripple, underMouse());
    // The radius shrinks by the same 1 px as the rectangle, which keeps the ring parallel to the
    // card's corners.
    paintFocusRing(p, roundedPath(card().adjusted(1, 1, -1, -1), kEntryRadius - 1));

    p.setPen(PlumColors::ink);
    const QFont titleFont = plumTitle(15);
    const QFontMetricsF tm(titleFont);
    p.setFont(titleFont);
    double y = kEntryPadV;
    for (const QString& line : titleLines(width())) {
        p.drawText(QPointF(kEntryPadH, y + tm.ascent()), line);
        y += tm.lineSpacing();
    }
    if (!m_note.isEmpty()) {
        const QFont noteFont = plumBody(13);
        p.save();
        p.setFont(noteFont);
        QColor quiet = PlumColors::ink;
        quiet.setAlphaF(0.6);
        p.setPen(quiet);
        // Right-aligned to the padding; noteRoom() has kept the title 12 px clear of this spot.
        const double x = width() - kEntryPadH - QFontMetricsF(noteFont).horizontalAdvance(m_note);
        p.drawText(QPointF(x, kEntryPadV + tm.ascent()), m_note);  // on the title's baseline
        p.restore();
    }
    if (!m_subtitle.isEmpty()) {
        const QFont subFont = plumBody(13);
        const QFontMetricsF sm(subFont);
        p.setFont(subFont);
        const double lh = subtitleLineHeight();
        // The note stands beside the title only, so the subtitle may use the full width between
        // the paddings.
        const QString cut = sm.elidedText(m_subtitle.simplified(), Qt::ElideRight, width() - 2 * kEntryPadH);
        // Centres the font's height in the 19 px line, then goes down by the ascent to reach the
        // baseline.
        p.drawText(QPointF(kEntryPadH, y + (lh - sm.height()) / 2 + sm.ascent()), cut);
    }
}

void PlumEntry::mousePressEvent(QMouseEvent* e)
{
    PlumPressable::mousePressEvent(e);
    if (isDown())
        m_ripple->press(e->position(), std::hypot(width(), height()));
}

void PlumEntry::mouseReleaseEvent(QMouseEvent* e)
{
    // As in PlumButton, the ripple is released first, because the click may destroy the entry.
    if (e->button() == Qt::LeftButton)
        m_ripple->release();
    PlumPressable::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------------
PlumIconButton::PlumIconButton(PlumIcon icon, std::function<void()> onPressed, const QString& tooltip, QWidget* parent)
    : PlumPressable(parent), m_icon(icon), m_onPressed(std::move(onPressed)), m_ripple(new InkRipple(this))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // The size never changes: 34 × 34, with the 30 px circle at (2, 1) and 3 px below it for the
    // shadow.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (const auto action = m_onPressed)
            action();
    });
}

PlumIcon PlumIconButton::icon() const { return m_icon; }

QSize PlumIconButton::sizeHint() const
{
    return QSize(30 + 2 * int(kSideShadow), 30 + 1 + 3);
}

QRectF PlumIconButton::circle() const
{
    return QRectF(kSideShadow, 1, 30, 30);
}

bool PlumIconButton::hitButton(const QPoint& pos) const
{
    // Grows the circle's bounding square by 2 px a side, so the whole widget, corners included,
    // reacts to the press.
    return circle().adjusted(-2, -2, 2, 2).contains(pos);
}

void PlumIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addEllipse(circle());
    paintShadow(p, shape, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(shape);
    // Passes false for hovered, so this button shows the ripple but no hover tint.
    paintHoverAndRipple(p, shape, *m_ripple, false);
    QPainterPath ring;
    ring.addEllipse(circle().adjusted(1, 1, -1, -1));
    paintFocusRing(p, ring);

    // The symbol, 18 px, drawn in a 24-unit box like the toolkit's standard icons.
    p.translate(circle().topLeft() + QPointF(6, 6));
    p.scale(18.0 / 24.0, 18.0 / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(PlumColors::ink);
    QPainterPath glyph;
    // The pencil is two closed outlines, the shaft with its point and the detached end piece; the
    // bin is a body with rounded lower corners, a lid and a handle.
    if (m_icon == PlumIcon::Edit) {
        glyph.moveTo(3, 17.25);
        glyph.lineTo(3, 21);
        glyph.lineTo(6.75, 21);
        glyph.lineTo(17.81, 9.94);
        glyph.lineTo(14.06, 6.19);
        glyph.closeSubpath();
        glyph.moveTo(15.13, 5.12);
        glyph.lineTo(16.96, 3.29);
        glyph.quadTo(17.66, 2.59, 18.37, 3.29);
        glyph.lineTo(20.71, 5.63);
        glyph.quadTo(21.41, 6.34, 20.71, 7.04);
        glyph.lineTo(18.88, 8.87);
        glyph.closeSubpath();
    } else {
        glyph.moveTo(6, 7);
        glyph.lineTo(18, 7);
        glyph.lineTo(18, 19);
        glyph.quadTo(18, 21, 16, 21);
        glyph.lineTo(8, 21);
        glyph.quadTo(6, 21, 6, 19);
        glyph.closeSubpath();
        glyph.addRect(5, 4, 14, 2);
        glyph.addRect(9, 3, 6, 1.5);
    }
    p.drawPath(glyph);
}

void PlumIconButton::mousePressEvent(QMouseEvent* e)
{
    PlumPressable::mousePressEvent(e);
    if (isDown())
        m_ripple->press(e->position(), 22);
    // The press belongs to the button alone, not to the entry card beneath it.
    e->accept();
}

void PlumIconButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_ripple->release();
    PlumPressable::mouseReleaseEvent(e);
    // The toolkit ignores a release it has no use for, and an ignored one would travel on to the
    // entry. Only the event is used here, since the click may have destroyed the button.
    e->accept();
}

// ---------------------------------------------------------------------------------------------
PlumMessage::PlumMessage(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    // Rich text only for the 1.45 line height of wrapped lines; the message itself is escaped.
    m_label = new QLabel(QStringLiteral("<div style=\"line-height:145%\">%1</div>").arg(text.toHtmlEscaped()), this);
    m_label->setFont(plumBody(16));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::RichText);
    QPalette pal = m_label->palette();
    // Sets the colour through the palette, as the label's markup carries only the line height.
    pal.setColor(QPalette::WindowText, PlumColors::ink);
    m_label->setPalette(pal);
    layout->addWidget(m_label);
}

// Returns the message as given, not the escaped markup held by the label.
QString PlumMessage::text() const { return m_text; }
} // namespace plumleaf
