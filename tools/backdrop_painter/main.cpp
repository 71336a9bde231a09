// Paints the backdrop pictures of every screen and the application icon.
// usage: backdrop_painter <output folder> <title font file> <body font file>
//
// Each picture keeps its screen's aspect ratio exactly and carries a writing surface (parchment,
// a book's pages, a framed card) under the area where the screen puts its controls. The areas are
// fractions of the picture, the same numbers the app uses to place the controls.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

namespace {
// The four numbers are edge positions, not a position plus a size, each a fraction of the picture.
// The menu's {0.545, 0.505, 0.845, 0.74} on a 2048 x 1118 picture becomes x 1116.16 to 1730.56 and
// y 564.59 to 827.32. The result keeps its fractions of a pixel.
struct Area {
    double l, t, r, b;
    QRectF in(const QSizeF& s) const { return QRectF(QPointF(l * s.width(), t * s.height()), QPointF(r * s.width(), b * s.height())); }
};

// Font families read by titleText and bodyText when they run. main replaces them from the font
// files before it paints the first picture; if a file yields no family, the generic serif stays in
// force.
QString g_title = QStringLiteral("serif");
QString g_body = QStringLiteral("serif");

// Blends channel by channel, opacity included: t = 0 gives a, t = 1 gives b. Nothing clamps t, so
// callers must keep it between 0 and 1 or a channel can leave its valid range.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Replaces the opacity rather than scaling it. A caller that wants to fade an already translucent
// colour has to multiply by alphaF() itself, as glow does.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(a);
    return c;
}

// ---- texture ------------------------------------------------------------------------------
// Fine grain and a few soft blotches, as on hand-made paper or a painted board.
void grain(QImage& img, double amount, quint32 seed)
{
    // The fixed seed makes the noise repeat from run to run, so repainting does not scatter new
    // grain over an unchanged picture.
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        // Reads each pixel as one 32-bit value, so the image must be in a 32-bit format. It should
        // also be opaque: the noise leaves alpha alone, and in a premultiplied format a colour
        // channel must not exceed its alpha.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // One offset is shared by the three colour channels, so the grain changes brightness
            // and not hue. With the amount 0.018 used by finish, the product stays within 4.59
            // either way and is cut to a whole step from -4 to 4.
            const int n = int((rng.generateDouble() - 0.5) * 2 * amount * 255);
            const QRgb c = line[x];
            line[x] = qRgba(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                            std::clamp(qBlue(c) + n, 0, 255), qAlpha(c));
        }
    }
}

void vignette(QPainter& p, const QSizeF& s, double strength)
{
    // The radius is the diagonal divided by 1.8, while a corner lies half a diagonal from the
    // centre, at 0.9 of the radius. Darkening starts at 0.6, so a corner gets (0.9 - 0.6) / 0.4,
    // or three quarters of the full strength.
    QRadialGradient g(QPointF(s.width() / 2, s.height() / 2), std::hypot(s.width(), s.height()) / 1.8);
    g.setColorAt(0.0, QColor(0, 0, 0, 0));
    g.setColorAt(0.6, QColor(0, 0, 0, 0));
    g.setColorAt(1.0, QColor(20, 8, 0, int(255 * strength)));
    p.fillRect(QRectF(QPointF(0, 0), s), g);
}

// Paints a soft round light that fades to nothing at the radius; the early stop at 0.35 makes it
// drop quickly near the centre. It leaves the painter with no pen and with its own gradient as
// brush, so a caller must set its brush again before drawing a shape.
void glow(QPainter& p, QPointF c, double radius, QColor color)
{
    QRadialGradient g(c, radius);
    g.setColorAt(0.0, color);
    g.setColorAt(0.35, alpha(color, color.alphaF() * 0.45));
    g.setColorAt(1.0, alpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
}

// ---- ornaments ----------------------------------------------------------------------------
// A curling flourish: a spiral tail with two leaves, drawn from `at` towards `dir` (unit vector).
void flourish(QPainter& p, QPointF at, double size, double angle, QColor color, bool mirror = false)
{
    // The direction is given by the angle in degrees, turning clockwise on screen because y grows
    // downwards. The save and restore pair keeps the moved, turned and scaled coordinates from
    // reaching the caller.
    p.save();
    p.translate(at);
    p.rotate(angle);
    // Comes after the rotation, so the flip happens across the flourish's own axis: it still
    // points the same way but curls to the other side.
    if (mirror)
        p.scale(1, -1);
    // The shape is designed on a grid where 100 units equal the requested size. Pen widths scale
    // with it: the 3.2 unit stem is 1.6 pixels wide at size 50.
    p.scale(size / 100.0, size / 100.0);
    QPainterPath stem;
    stem.moveTo(0, 0);
    stem.cubicTo(30, -4, 55, -22, 70, -8);
    stem.cubicTo(82, 4, 72, 20, 60, 16);
    stem.cubicTo(50, 12, 54, 2, 62, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(stem);
    QPainterPath tail;
    tail.moveTo(0, 0);
    tail.cubicTo(18, 10, 30, 26, 22, 36);
    tail.cubicTo(16, 42, 8, 36, 12, 30);
    p.drawPath(tail);
    // Works inside the flourish's coordinates, so base and length are in the same 100 unit grid.
    // The inner save and restore also bring back the stem's pen and let each leaf start from the
    // same origin.
    auto leaf = [&](QPointF base, double rot, double len) {
        p.save();
        p.translate(base);
        p.rotate(rot);
        QPainterPath l;
        l.moveTo(0, 0);
        l.cubicTo(len * 0.3, -len * 0.32, len * 0.75, -len * 0.25, len, 0);
        l.cubicTo(len * 0.75, len * 0.25, len * 0.3, len * 0.32, 0, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(l);
        p.restore();
    };
    leaf(QPointF(34, -9), -40, 22);
    leaf(QPointF(40, -12), 35, 18);
    leaf(QPointF(14, 8), 70, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(-4, 0), 4, 4);
    p.restore();
}

// Puts two flourishes at each corner, one along each edge that meets there. The angle and mirror
// pairs are matched so that the tail side, positive y in the flourish's grid, falls inside the
// rectangle in all eight cases; changing one without the other turns a tail outwards.
void cornerFlourishes(QPainter& p, const QRectF& r, double size, QColor color)
{
    flourish(p, r.topLeft(), size, 0, color);
    flourish(p, r.topLeft(), size, 90, color, true);
    flourish(p, r.topRight(), size, 180, color, true);
    flourish(p, r.topRight(), size, 90, color);
    flourish(p, r.bottomLeft(), size, 0, color, true);
    flourish(p, r.bottomLeft(), size, -90, color);
    flourish(p, r.bottomRight(), size, 180, color);
    flourish(p, r.bottomRight(), size, -90, color, true);
}

// A plum leaf: pointed oval with a midrib.
void plumLeaf(QPainter& p, QPointF base, double len, double angle, QColor color)
{
    p.save();
    p.translate(base);
    p.rotate(angle);
    QPainterPath l;
    l.moveTo(0, 0);
    l.cubicTo(len * 0.25, -len * 0.3, len * 0.7, -len * 0.28, len, 0);
    l.cubicTo(len * 0.7, len * 0.28, len * 0.25, len * 0.3, 0, 0);
    // The gradient is set in the leaf's turned coordinates, so it runs from one long side to the
    // other and the lighter side turns with the leaf.
    QLinearGradient g(0, -len * 0.3, 0, len * 0.3);
    g.setColorAt(0, color.lighter(125));
    g.setColorAt(1, color.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(l);
    // The width has a floor of one pixel so that the midrib stays visible on small leaves.
    p.setPen(QPen(alpha(color.darker(170), 0.7), std::max(1.0, len * 0.03)));
    p.drawLine(QPointF(len * 0.05, 0), QPointF(len * 0.9, 0));
    p.restore();
}

void plum(QPainter& p, QPointF c, double r)
{
    // The bright point sits up and to the left of the centre, and the small white highlight below
    // uses the same offset. Neither is rotated, so plums look lit from one side whichever way
    // their twig grows.
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.4), r * 1.4);
    g.setColorAt(0, QColor(0xB0, 0x6A, 0xB8));
    g.setColorAt(0.45, QColor(0x6E, 0x2C, 0x6E));
    g.setColorAt(1, QColor(0x33, 0x10, 0x36));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r * 1.08);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(c + QPointF(-r * 0.35, -r * 0.4), r * 0.22, r * 0.14);
}

// A plum twig with leaves and fruit, growing from `base` along `angle` (degrees).
void plumBranch(QPainter& p, QPointF base, double len, double angle, quint32 seed, bool fruit = true)
{
    QRandomGenerator rng(seed);
    const double rad = qDegreesToRadians(angle);
    const QPointF dir(std::cos(rad), std::sin(rad));
    // The direction turned a quarter clockwise on screen. For a twig growing right, angle 0, it is
    // (0, 1) and points down. Both the bend of the twig and the sideways offset of the fruit use
    // it.
    const QPointF normal(-dir.y(), dir.x());
    QPainterPath twig;
    twig.moveTo(base);
    const QPointF end = base + dir * len;
    // A quadratic curve passes only halfway to its control point, so the offset of 0.08 lengths
    // bends the middle of the twig by 0.04 lengths.
    twig.quadTo(base + dir * len * 0.5 + normal * len * 0.08, end);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x4A, 0x30, 0x1C), std::max(2.0, len * 0.025), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(twig);
    const int leaves = 7;
    for (int i = 1; i <= leaves; ++i) {
        // Dividing by one more than the leaf count keeps both ends bare: with 7 leaves they sit
        // from 1/8 to 7/8 along the twig. They alternate sides and lean 35 to 55 degrees away from
        // it.
        const double t = double(i) / (leaves + 1);
        const QPointF at = twig.pointAtPercent(t);
        const double side = (i % 2) ? 1 : -1;
        const QColor green = mix(QColor(0x5D, 0x7A, 0x35), QColor(0x8A, 0x8F, 0x3A), rng.generateDouble());
        plumLeaf(p, at, len * (0.22 + 0.08 * rng.generateDouble()), angle + side * (35 + 20 * rng.generateDouble()), green);
    }
    if (fruit) {
        for (int i = 0; i < 3; ++i) {
            // Plums hang at 0.35, 0.55 and 0.75 of the twig and grow a little towards the tip. The
            // last term is a plain downward shift, independent of the twig's angle.
            const QPointF at = twig.pointAtPercent(0.35 + 0.2 * i) + normal * len * 0.09 + QPointF(0, len * 0.05);
            plum(p, at, len * (0.055 + 0.01 * i));
        }
    }
}

void sparkles(QPainter& p, const QRectF& area, int count, quint32 seed, QColor color)
{
    QRandomGenerator rng(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(area.left() + rng.generateDouble() * area.width(), area.top() + rng.generateDouble() * area.height());
        // Sizes here are in pixels and do not follow the picture size; r runs from 1 to 4.5, so
        // the star's points reach up to 9.9 pixels from its centre.
        const double r = 1 + rng.generateDouble() * 3.5;
        glow(p, c, r * 4, alpha(color, 0.35));
        QPainterPath star;
        star.moveTo(c + QPointF(0, -r * 2.2));
        // Each side uses the star's centre as its control point, which pulls the side inwards and
        // leaves four thin points.
        star.quadTo(c, c + QPointF(r * 2.2, 0));
        star.quadTo(c, c + QPointF(0, r * 2.2));
        star.quadTo(c, c + QPointF(-r * 2.2, 0));
        star.quadTo(c, c + QPointF(0, -r * 2.2));
        // Has to follow the glow call, which left its gradient as the brush.
        p.setBrush(alpha(color, 0.9));
        p.drawPath(star);
    }
}

// ---- surfaces -----------------------------------------------------------------------------
// An irregular outline around `r`: the edge wanders by up to `wobble` pixels.
QPainterPath ragged(const QRectF& r, double wobble, quint32 seed)
{
    // Walks clockwise from the top left corner in 18 steps per side. Points on a side move only
    // across that side, so they keep their order along it and the sides stay ragged but
    // recognisable.
    QRandomGenerator rng(seed);
    QPainterPath path;
    const int steps = 18;
    auto jitter = [&] { return (rng.generateDouble() - 0.5) * 2 * wobble; };
    path.moveTo(r.topLeft() + QPointF(jitter(), jitter()));
    for (int i = 1; i <= steps; ++i)
        path.lineTo(QPointF(r.left() + r.width() * i / steps, r.top() + jitter()));
    for (int i = 1; i <= steps; ++i)
        path.lineTo(QPointF(r.right() + jitter(), r.top() + r.height() * i / steps));
    for (int i = steps - 1; i >= 0; --i)
        path.lineTo(QPointF(r.left() + r.width() * i / steps, r.bottom() + jitter()));
    for (int i = steps - 1; i > 0; --i)
        path.lineTo(QPointF(r.left() + jitter(), r.top() + r.height() * i / steps));
    // The left side stops one step short of the top and this call draws the last segment back to
    // the jittered start. A separate end point there would have its own jitter and leave a notch.
    path.closeSubpath();
    return path;
}

void dropShadow(QPainter& p, const QPainterPath& shape, double spread, QPointF offset, double strength)
{
    // Imitates a blurred shadow with six flat copies of the shape, the largest first, each
    // carrying a sixth of the strength. They pile up under the shape and thin out towards the rim.
    // Call it before drawing the shape itself.
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        const double grow = spread * i / 6.0;
        const QRectF b = shape.boundingRect();
        QTransform t;
        // The steps act on a point in reverse order: move the centre to the origin, scale, then
        // move back with the offset added. Scaling about the centre widens the bounding box by
        // `grow` on each side. The box must have a width and height above zero, since both are
        // divisors.
        t.translate(b.center().x() + offset.x(), b.center().y() + offset.y());
        t.scale((b.width() + 2 * grow) / b.width(), (b.height() + 2 * grow) / b.height());
        t.translate(-b.center().x(), -b.center().y());
        // Overlapping layers do not quite add up. For strength 0.5 each layer has opacity 21 of
        // 255, and six of them together cover about 40 percent.
        p.setBrush(QColor(20, 8, 0, int(255 * strength / 6.0)));
        p.drawPath(t.map(shape));
    }
    p.restore();
}

// Parchment: warm cream, darker towards a slightly burnt, ragged edge, with a few age spots.
// `area` is where the controls go; the sheet is `margin` larger all round.
void parchment(QPainter& p, const QRectF& area, double margin, quint32 seed, bool ornaments = true)
{
    const QRectF sheet = area.adjusted(-margin, -margin, margin, margin);
    const QPainterPath shape = ragged(sheet, std::max(2.0, margin * 0.12), seed);
    dropShadow(p, shape, margin * 0.35, QPointF(margin * 0.12, margin * 0.25), 0.5);
    // A corner lies half a diagonal from the centre, which is 1.7 / 2 = 0.85 of this radius. The
    // corners therefore take the 0.85 colour, and the darkest stop shows only as a trace where the
    // edge wanders outwards.
    QRadialGradient g(sheet.center(), std::hypot(sheet.width(), sheet.height()) / 1.7);
    g.setColorAt(0.0, QColor(0xFB, 0xF1, 0xDA));
    g.setColorAt(0.55, QColor(0xF3, 0xE2, 0xBC));
    g.setColorAt(0.85, QColor(0xE2, 0xC4, 0x8E));
    g.setColorAt(1.0, QColor(0xB8, 0x8A, 0x4C));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(shape);
    p.save();
    // Holds the age spots to the torn outline and cuts off the outer half of the rim's stroke. The
    // surrounding save and restore remove the clip again before the ornaments are drawn.
    p.setClipPath(shape);
    // Derived from the seed so that the spots do not follow the same random sequence as the
    // outline.
    QRandomGenerator rng(seed * 7 + 1);
    // Makes 26 attempts, not 26 spots, as those landing in the middle are dropped. A dropped spot
    // uses no random number for its radius, so changing the area or margin can also move the spots
    // after it.
    for (int i = 0; i < 26; ++i) {
        const QPointF c(sheet.left() + rng.generateDouble() * sheet.width(), sheet.top() + rng.generateDouble() * sheet.height());
        // Keep the writing area itself clean: spots go near the edges.
        if (area.adjusted(margin, margin, -margin, -margin).contains(c))
            continue;
        glow(p, c, 6 + rng.generateDouble() * margin * 0.9, QColor(0x9A, 0x6A, 0x30, 40));
    }
    // Burnt rim.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x7A, 0x4E, 0x22, 120), std::max(2.0, margin * 0.08)));
    p.drawPath(shape);
    p.restore();
    if (ornaments) {
        const QColor ink(0x7A, 0x52, 0x28, 200);
        // The rule runs 0.45 margins outside the controls, between them and the sheet's edge. The
        // corner flourishes are 0.9 margins long and reach less than 0.4 margins inwards, so they
        // stay clear of the controls.
        const QRectF rule = area.adjusted(-margin * 0.45, -margin * 0.45, margin * 0.45, margin * 0.45);
        p.setPen(QPen(alpha(ink, 0.55), std::max(1.0, margin * 0.05)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rule);
        cornerFlourishes(p, rule, margin * 0.9, ink);
    }
}

// Lays a shaded base colour and then thin wavy streaks over it. The shading runs across the grain:
// from top to bottom when the grain is horizontal, from left to right when it is vertical.
void woodGrain(QPainter& p, const QRectF& r, QColor base, quint32 seed, bool vertical = false)
{
    QLinearGradient g(r.topLeft(), vertical ? r.topRight() : r.bottomLeft());
    g.setColorAt(0, base.lighter(112));
    g.setColorAt(0.5, base);
    g.setColorAt(1, base.darker(125));
    p.fillRect(r, g);
    QRandomGenerator rng(seed);
    p.save();
    // The streaks sway by up to 7 pixels and may start right at an edge, so without the clip they
    // would spill outside the board.
    p.setClipRect(r);
    p.setBrush(Qt::NoBrush);
    // Gives one streak for each 6 pixels across the grain, so the density is alike on large and
    // small boards; a strip thinner than 6 pixels gets only the gradient.
    const int lines = int((vertical ? r.width() : r.height()) / 6);
    for (int i = 0; i < lines; ++i) {
        const double off = (vertical ? r.left() : r.top()) + rng.generateDouble() * (vertical ? r.width() : r.height());
        QPainterPath line;
        const double len = vertical ? r.height() : r.width();
        const double amp = 2 + rng.generateDouble() * 5;
        const double phase = rng.generateDouble() * 6.28;
        for (int k = 0; k <= 40; ++k) {
            const double s = len * k / 40.0;
            // The phase advances 9 radians over the whole length, about 1.4 waves, however long
            // the board is. Long boards therefore get longer waves rather than more of them.
            const double w = std::sin(s / len * 9 + phase) * amp;
            const QPointF pt = vertical ? QPointF(off + w, r.top() + s) : QPointF(r.left() + s, off + w);
            k == 0 ? line.moveTo(pt) : line.lineTo(pt);
        }
        p.setPen(QPen(alpha(base.darker(140 + rng.bounded(40)), 0.10 + rng.generateDouble() * 0.16), 0.8 + rng.generateDouble() * 1.2));
        p.drawPath(line);
    }
    p.restore();
}

// A gilded frame around `inner` of the given thickness.
void gildedFrame(QPainter& p, const QRectF& inner, double thick)
{
    // The frame grows outwards from `inner`, so the caller states the opening and not the outside
    // size. The thickness must be above zero, because the bead loops advance by a multiple of it.
    const QRectF outer = inner.adjusted(-thick, -thick, thick, thick);
    QPainterPath frame;
    frame.addRoundedRect(outer, thick * 0.3, thick * 0.3);
    // The shadow is cast by the full slab and not by the ring, so it also darkens the opening.
    // Callers paint their card after the frame to cover that.
    dropShadow(p, frame, thick * 0.5, QPointF(thick * 0.15, thick * 0.35), 0.55);
    QPainterPath ring = frame.subtracted([&] {
        QPainterPath in;
        in.addRect(inner);
        return in;
    }());
    QLinearGradient g(outer.topLeft(), outer.bottomRight());
    g.setColorAt(0.0, QColor(0xF2, 0xD3, 0x86));
    g.setColorAt(0.3, QColor(0xB8, 0x86, 0x34));
    g.setColorAt(0.55, QColor(0xE8, 0xC2, 0x6A));
    g.setColorAt(0.8, QColor(0x8E, 0x62, 0x22));
    g.setColorAt(1.0, QColor(0xD9, 0xAE, 0x58));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(ring);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x5A, 0x3A, 0x10, 170), std::max(1.5, thick * 0.08)));
    p.drawRect(inner.adjusted(-thick * 0.35, -thick * 0.35, thick * 0.35, thick * 0.35));
    p.setPen(QPen(QColor(0x5A, 0x3A, 0x10, 200), std::max(1.0, thick * 0.06)));
    p.drawRect(inner);
    // Beads along the frame.
    p.setPen(Qt::NoPen);
    const QRectF mid = inner.adjusted(-thick * 0.68, -thick * 0.68, thick * 0.68, thick * 0.68);
    // Beads start one step from the corner and stop more than half a step before the next, which
    // leaves room for the rosettes. The leftover length goes into the last gap, which can be up to
    // one and a half steps.
    const double step = thick * 0.9;
    auto bead = [&](QPointF c) {
        QRadialGradient b(c - QPointF(thick * 0.05, thick * 0.05), thick * 0.16);
        b.setColorAt(0, QColor(0xFF, 0xEC, 0xB0));
        b.setColorAt(1, QColor(0x9A, 0x6C, 0x24));
        p.setBrush(b);
        p.drawEllipse(c, thick * 0.11, thick * 0.11);
    };
    for (double x = mid.left() + step; x < mid.right() - step / 2; x += step) {
        bead(QPointF(x, mid.top()));
        bead(QPointF(x, mid.bottom()));
    }
    for (double y = mid.top() + step; y < mid.bottom() - step / 2; y += step) {
        bead(QPointF(mid.left(), y));
        bead(QPointF(mid.right(), y));
    }
    // Rosettes in the corners.
    for (QPointF c : {mid.topLeft(), mid.topRight(), mid.bottomLeft(), mid.bottomRight()}) {
        // The glow also clears the pen and leaves its own brush, so the petals and the centre dot
        // each set their colour afterwards.
        glow(p, c, thick * 0.6, QColor(0xFF, 0xE8, 0xA0, 120));
        // Six petals, one for each 60 degrees. Each is an ellipse pushed off centre along its own
        // turned axis, so the ring opens evenly around the dot.
        for (int k = 0; k < 6; ++k) {
            p.save();
            p.translate(c);
            p.rotate(k * 60);
            p.setBrush(QColor(0xC9, 0x96, 0x3E));
            p.drawEllipse(QPointF(thick * 0.18, 0), thick * 0.16, thick * 0.08);
            p.restore();
        }
        p.setBrush(QColor(0x7A, 0x2E, 0x3A));
        p.drawEllipse(c, thick * 0.09, thick * 0.09);
    }
}

// A cream card with a fine double rule, for framed surfaces.
void card(QPainter& p, const QRectF& r, quint32 seed)
{
    QRadialGradient g(r.center(), std::hypot(r.width(), r.height()) / 1.6);
    g.setColorAt(0, QColor(0xFC, 0xF4, 0xE0));
    g.setColorAt(0.7, QColor(0xF4, 0xE6, 0xC6));
    g.setColorAt(1, QColor(0xE6, 0xCD, 0x9C));
    p.fillRect(r, g);
    QRandomGenerator rng(seed);
    p.save();
    // The spots reach up to 40 pixels from their centres and would otherwise stain the frame
    // around the card.
    p.setClipRect(r);
    for (int i = 0; i < 14; ++i) {
        // Spots are centred only at 3 or 97 percent of the height, so they stain the top and
        // bottom edges and leave the middle of a tall card plain.
        const QPointF c(r.left() + rng.generateDouble() * r.width(), r.top() + (rng.generateDouble() < 0.5 ? 0.03 : 0.97) * r.height());
        glow(p, c, 10 + rng.generateDouble() * 30, QColor(0xA0, 0x70, 0x30, 30));
    }
    p.restore();
}

// ---- scenery ------------------------------------------------------------------------------
void hills(QPainter& p, const QSizeF& s, double baseY, double amp, QColor top, QColor bottom, quint32 seed)
{
    QRandomGenerator rng(seed);
    // Two waves shape the ridge: a broad one with 0.75 to 1.75 swings across the picture and a
    // finer one with 2 to 3.5. The random phases shift them so that ridges with other seeds do not
    // run in parallel.
    const double f1 = 1.5 + rng.generateDouble() * 2, f2 = 4 + rng.generateDouble() * 3;
    const double p1 = rng.generateDouble() * 6.28, p2 = rng.generateDouble() * 6.28;
    QPainterPath path;
    path.moveTo(0, s.height());
    for (int i = 0; i <= 120; ++i) {
        const double x = s.width() * i / 120.0;
        const double u = x / s.width() * 6.28;
        // The weights 0.65 and 0.35 add up to 1, so the ridge never leaves baseY plus or minus
        // amp. Callers rely on this when they place things against it.
        const double y = baseY - amp * (0.65 * std::sin(u * f1 / 2 + p1) + 0.35 * std::sin(u * f2 / 2 + p2));
        path.lineTo(x, y);
    }
    // The shape is filled down to the bottom of the picture, so a ridge hides whatever was painted
    // below it earlier. Ridges must be drawn from the farthest to the nearest.
    path.lineTo(s.width(), s.height());
    path.closeSubpath();
    QLinearGradient g(0, baseY - amp, 0, s.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

void tree(QPainter& p, QPointF base, double h, quint32 seed, bool fruit)
{
    QRandomGenerator rng(seed);
    QPainterPath trunk;
    const double w = h * 0.09;
    trunk.moveTo(base + QPointF(-w * 1.6, 0));
    trunk.cubicTo(base + QPointF(-w * 0.6, -h * 0.2), base + QPointF(-w * 0.9, -h * 0.45), base + QPointF(-w * 0.3, -h * 0.62));
    trunk.lineTo(base + QPointF(w * 0.4, -h * 0.62));
    trunk.cubicTo(base + QPointF(w * 0.8, -h * 0.45), base + QPointF(w * 0.5, -h * 0.2), base + QPointF(w * 1.7, 0));
    trunk.closeSubpath();
    QLinearGradient tg(base + QPointF(-w, 0), base + QPointF(w, 0));
    tg.setColorAt(0, QColor(0x3A, 0x24, 0x14));
    tg.setColorAt(0.5, QColor(0x6A, 0x46, 0x28));
    tg.setColorAt(1, QColor(0x2E, 0x1C, 0x10));
    p.setPen(Qt::NoPen);
    p.setBrush(tg);
    p.drawPath(trunk);
    // Canopy: many overlapping blobs, dark beneath, sunlit above.
    const QPointF crown = base + QPointF(0, -h * 0.72);
    // Each layer lies 0.03 h higher than the one before and mixes in more of the light colour:
    // 0.4, then 0.65, then 0.9. Drawing them in this order leaves the dark blobs showing mainly
    // underneath.
    for (int layer = 0; layer < 3; ++layer) {
        for (int i = 0; i < 26; ++i) {
            const double a = rng.generateDouble() * 6.28;
            // Angle and distance are drawn evenly, which crowds the blobs towards the centre and
            // thins them at the rim. The factors 1.3 and 0.8 below make the crown wider than it is
            // tall.
            const double d = rng.generateDouble() * h * 0.32;
            const QPointF c = crown + QPointF(std::cos(a) * d * 1.3, std::sin(a) * d * 0.8 - layer * h * 0.03);
            const double r = h * (0.1 + rng.generateDouble() * 0.07);
            const QColor dark = mix(QColor(0x2E, 0x3A, 0x1E), QColor(0x4E, 0x2A, 0x3E), rng.generateDouble() * 0.5);
            const QColor light = mix(QColor(0x7C, 0x8E, 0x3E), QColor(0xB9, 0xA4, 0x52), rng.generateDouble());
            QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.5), r * 1.3);
            g.setColorAt(0, mix(dark, light, 0.4 + layer * 0.25));
            g.setColorAt(1, dark);
            p.setBrush(g);
            p.drawEllipse(c, r, r * 0.85);
        }
    }
    if (fruit)
        for (int i = 0; i < 9; ++i) {
            const double a = rng.generateDouble() * 6.28;
            const double d = rng.generateDouble() * h * 0.3;
            plum(p, crown + QPointF(std::cos(a) * d * 1.2, std::sin(a) * d * 0.7 + h * 0.05), h * 0.022);
        }
}

void bookSpine(QPainter& p, const QRectF& r, QColor c, quint32 seed)
{
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, c.darker(150));
    g.setColorAt(0.35, c.lighter(115));
    g.setColorAt(1, c.darker(170));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.08, r.width() * 0.08);
    const QColor gold(0xE0, 0xB8, 0x60, 200);
    p.setBrush(gold);
    QRandomGenerator rng(seed);
    // Two gold bands near the top and two near the bottom, placed symmetrically. Their height has
    // a floor of 1.5 pixels so that they do not vanish on small books.
    for (double t : {0.12, 0.18, 0.82, 0.88})
        p.drawRect(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * t, r.width() * 0.8, std::max(1.5, r.height() * 0.012)));
    // bounded(2) gives 0 or 1, so about half of the spines get the round ornament.
    if (rng.bounded(2))
        p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.45), r.width() * 0.18, r.width() * 0.18);
}

void bookshelf(QPainter& p, const QRectF& r, int rows, quint32 seed)
{
    woodGrain(p, r, QColor(0x5A, 0x36, 0x1C), seed, true);
    QRandomGenerator rng(seed + 3);
    // `rows` must be at least 1, since it is a divisor. The other measures on the shelf are
    // fractions of this row height, so the books scale with it.
    const double rowH = r.height() / rows;
    const QColor palette[] = {QColor(0x7A, 0x22, 0x2A), QColor(0x23, 0x4A, 0x5E), QColor(0x3E, 0x5C, 0x2E), QColor(0x8A, 0x5A, 0x1E),
                              QColor(0x5E, 0x2E, 0x5A), QColor(0x2C, 0x2C, 0x4A), QColor(0x9A, 0x6A, 0x3A)};
    for (int row = 0; row < rows; ++row) {
        // The bottom 8 percent of a row is the board, and books stand on its upper edge. The
        // tallest book is 0.87 of the row and the space above the board 0.92, so books never touch
        // the board above.
        const double floor = r.top() + rowH * (row + 1) - rowH * 0.08;
        // The backing is translucent, so the wood grain painted first still shows through between
        // the books.
        p.fillRect(QRectF(r.left(), r.top() + rowH * row, r.width(), rowH * 0.92), QColor(0x2A, 0x16, 0x0A, 170));
        double x = r.left() + rowH * 0.05;
        while (x < r.right() - rowH * 0.1) {
            // For a row 204.8 pixels high, as in the My Books picture, books are about 18 to 35
            // pixels wide and 127 to 178 high.
            const double w = rowH * (0.09 + rng.generateDouble() * 0.08);
            const double h = rowH * (0.62 + rng.generateDouble() * 0.25);
            if (x + w > r.right() - rowH * 0.05)
                break;
            if (rng.bounded(9) == 0) {  // a gap now and then
                // A gap must still advance x, or the loop would only end once the draws happened
                // to produce enough books.
                x += w * 1.5;
                continue;
            }
            bookSpine(p, QRectF(x, floor - h, w, h), palette[rng.bounded(7)], rng.generate());
            x += w + rowH * 0.006;
        }
        woodGrain(p, QRectF(r.left(), floor, r.width(), rowH * 0.08), QColor(0x7A, 0x4C, 0x26), seed + row);
        // This shadow falls just below the board, into the top of the next row. For the last row
        // it lands a little below the shelf's own rectangle.
        p.fillRect(QRectF(r.left(), floor + rowH * 0.08, r.width(), rowH * 0.03), QColor(0, 0, 0, 70));
    }
}

// `base` is the middle of the candle's foot and h the height of the wax; the flame rises another
// 0.33 h above it. The glow is painted first so that the candle stands in front of its own light.
void candle(QPainter& p, QPointF base, double h)
{
    const double w = h * 0.22;
    glow(p, base + QPointF(0, -h * 1.15), h * 2.6, QColor(0xFF, 0xC8, 0x60, 90));
    QLinearGradient g(base + QPointF(-w / 2, 0), base + QPointF(w / 2, 0));
    g.setColorAt(0, QColor(0xD8, 0xC6, 0xA0));
    g.setColorAt(0.4, QColor(0xFF, 0xF6, 0xE0));
    g.setColorAt(1, QColor(0xC0, 0xA8, 0x80));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(base.x() - w / 2, base.y() - h, w, h), w * 0.15, w * 0.15);
    p.setBrush(QColor(0x6A, 0x4A, 0x20));
    // The dish is drawn after the wax, so it covers the candle's lower edge.
    p.drawEllipse(QRectF(base.x() - w, base.y() - w * 0.25, w * 2, w * 0.5));
    QPainterPath flame;
    const QPointF f = base + QPointF(0, -h);
    flame.moveTo(f);
    flame.cubicTo(f + QPointF(-w * 0.45, -w * 0.3), f + QPointF(-w * 0.1, -w * 1.0), f + QPointF(0, -w * 1.5));
    flame.cubicTo(f + QPointF(w * 0.1, -w * 1.0), f + QPointF(w * 0.45, -w * 0.3), f);
    QRadialGradient fg(f + QPointF(0, -w * 0.4), w * 0.9);
    fg.setColorAt(0, QColor(0xFF, 0xFF, 0xE0));
    fg.setColorAt(0.5, QColor(0xFF, 0xC8, 0x40));
    fg.setColorAt(1, QColor(0xE0, 0x60, 0x10));
    p.setBrush(fg);
    p.drawPath(flame);
}

void quillAndInk(QPainter& p, QPointF at, double s)
{
    // Inkwell.
    QPainterPath well;
    // `at` is the middle of the inkwell's bottom edge, and the other measures are multiples of s.
    well.addRoundedRect(QRectF(at.x() - s * 0.35, at.y() - s * 0.45, s * 0.7, s * 0.45), s * 0.1, s * 0.1);
    QLinearGradient g(at + QPointF(-s * 0.35, 0), at + QPointF(s * 0.35, 0));
    g.setColorAt(0, QColor(0x10, 0x14, 0x24));
    g.setColorAt(0.35, QColor(0x3A, 0x46, 0x6A));
    g.setColorAt(1, QColor(0x08, 0x0A, 0x14));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(well);
    p.setBrush(QColor(0xB8, 0x8A, 0x3A));
    p.drawRect(QRectF(at.x() - s * 0.18, at.y() - s * 0.55, s * 0.36, s * 0.12));
    // Quill.
    p.save();
    p.translate(at + QPointF(0, -s * 0.5));
    // The feather is drawn pointing straight up from the neck of the well, and the negative angle
    // then tips it to the left about that point.
    p.rotate(-28);
    QPainterPath feather;
    feather.moveTo(0, 0);
    feather.cubicTo(s * 0.2, -s * 0.4, s * 0.25, -s * 1.1, s * 0.05, -s * 1.7);
    feather.cubicTo(-s * 0.3, -s * 1.1, -s * 0.2, -s * 0.4, 0, 0);
    QLinearGradient fg(-s * 0.3, 0, s * 0.3, 0);
    fg.setColorAt(0, QColor(0xE8, 0xDD, 0xC8));
    fg.setColorAt(0.5, QColor(0xFF, 0xFA, 0xF0));
    fg.setColorAt(1, QColor(0xC8, 0xB8, 0x9A));
    p.setBrush(fg);
    p.drawPath(feather);
    p.setPen(QPen(QColor(0x8A, 0x7A, 0x60), s * 0.02));
    p.drawLine(QPointF(0, 0), QPointF(s * 0.05, -s * 1.65));
    p.restore();
}

// An open book: two pages with a gutter, lying on `under`. `left` and `right` are the writing
// areas of the two pages; the pages extend `margin` beyond them.
void openBook(QPainter& p, const QRectF& left, const QRectF& right, double margin, bool lined)
{
    // The pages reach only 0.6 margins towards each other, so the two writing areas must be more
    // than 1.2 margins apart to leave a gutter. In the page editor they are 151.25 pixels apart
    // with a margin of 47.52, which leaves about 94 pixels.
    const QRectF lp = left.adjusted(-margin, -margin, margin * 0.6, margin);
    const QRectF rp = right.adjusted(-margin * 0.6, -margin, margin, margin);
    const QRectF both = lp.united(rp);
    // Cover.
    QPainterPath cover;
    cover.addRoundedRect(both.adjusted(-margin * 0.45, -margin * 0.3, margin * 0.45, margin * 0.6), margin * 0.25, margin * 0.25);
    dropShadow(p, cover, margin * 0.6, QPointF(0, margin * 0.35), 0.6);
    QLinearGradient cg(both.topLeft(), both.bottomRight());
    cg.setColorAt(0, QColor(0x6E, 0x24, 0x2C));
    cg.setColorAt(1, QColor(0x42, 0x12, 0x1A));
    p.setPen(Qt::NoPen);
    p.setBrush(cg);
    p.drawPath(cover);
    // Page edges (stacked leaves).
    for (int i = 4; i >= 1; --i) {
        p.setBrush(mix(QColor(0xE8, 0xD6, 0xB0), QColor(0xC8, 0xAE, 0x80), i / 4.0));
        p.drawRoundedRect(both.adjusted(-i * 1.5, i * 1.2, i * 1.5, i * 2.2), 4, 4);
    }
    // The two gradients mirror each other closely, so that the dark end of both pages meets the
    // gutter.
    auto page = [&](const QRectF& r, bool isLeft) {
        QLinearGradient g(r.topLeft(), r.topRight());
        if (isLeft) {
            g.setColorAt(0, QColor(0xEE, 0xDD, 0xB8));
            g.setColorAt(0.15, QColor(0xFB, 0xF2, 0xDC));
            g.setColorAt(0.88, QColor(0xF6, 0xE8, 0xC8));
            g.setColorAt(1, QColor(0xC9, 0xAE, 0x7C));
        } else {
            g.setColorAt(0, QColor(0xC9, 0xAE, 0x7C));
            g.setColorAt(0.12, QColor(0xF6, 0xE8, 0xC8));
            g.setColorAt(0.85, QColor(0xFB, 0xF2, 0xDC));
            g.setColorAt(1, QColor(0xEE, 0xDD, 0xB8));
        }
        p.setBrush(g);
        p.drawRect(r);
    };
    page(lp, true);
    page(rp, false);
    // Gutter between the pages.
    const QRectF gutter(lp.right(), both.top(), rp.left() - lp.right(), both.height());
    QLinearGradient gg(gutter.topLeft(), gutter.topRight());
    gg.setColorAt(0, QColor(0xB8, 0x98, 0x62));
    gg.setColorAt(0.5, QColor(0x7A, 0x5A, 0x30));
    gg.setColorAt(1, QColor(0xB8, 0x98, 0x62));
    // Widened by two pixels on both sides so that it covers the seam with the page edges.
    p.fillRect(gutter.adjusted(-2, 0, 2, 0), gg);
    if (lined) {
        // Line spacing is fixed in pixels: the first line lies 34 below the top of the writing
        // area and the rest follow every 30. A picture of another size would get the same spacing
        // and so a different number of lines.
        p.setPen(QPen(QColor(0x9A, 0xB0, 0xC8, 90), 1.2));
        for (const QRectF& r : {left, right})
            for (double y = r.top() + 34; y < r.bottom(); y += 30)
                p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(QPen(QColor(0xC8, 0x6A, 0x6A, 90), 1.2));
        for (const QRectF& r : {left, right})
            p.drawLine(QPointF(r.left() - margin * 0.3, lp.top() + 6), QPointF(r.left() - margin * 0.3, lp.bottom() - 6));
    }
    // Ribbon bookmark.
    QPainterPath ribbon;
    const double rx = rp.left() + rp.width() * 0.78;
    ribbon.moveTo(rx, both.top() - 2);
    ribbon.lineTo(rx + margin * 0.4, both.top() - 2);
    ribbon.lineTo(rx + margin * 0.4, both.bottom() + margin * 1.1);
    ribbon.lineTo(rx + margin * 0.2, both.bottom() + margin * 0.85);
    ribbon.lineTo(rx, both.bottom() + margin * 1.1);
    ribbon.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7A, 0x2E, 0x5A));
    p.save();
    // The ribbon path runs the full height of the book, but the clip lets only the tail below the
    // pages through, so the ribbon seems to come out from between the leaves.
    p.setClipRect(QRectF(rx - 2, both.bottom() - 1, margin, margin * 1.3));
    p.drawPath(ribbon);
    p.restore();
}

// A room wall: warm plaster with a dado of wood below `split` (fraction of the height).
void room(QPainter& p, const QSizeF& s, double split, quint32 seed)
{
    QLinearGradient wall(0, 0, 0, s.height() * split);
    wall.setColorAt(0, QColor(0x5A, 0x3A, 0x2A));
    wall.setColorAt(1, QColor(0x8E, 0x64, 0x3E));
    p.fillRect(QRectF(0, 0, s.width(), s.height() * split), wall);
    // Wallpaper: faint diamonds with small plum-leaf sprigs.
    p.setPen(QPen(QColor(0xE8, 0xC8, 0x90, 28), 1.5));
    p.setBrush(Qt::NoBrush);
    // The step comes from the height alone and is used in both directions, so the diamonds keep
    // equal width and height on a picture of any shape and touch at their points.
    const double step = s.height() / 9;
    for (double x = -step; x < s.width() + step; x += step)
        for (double y = 0; y < s.height() * split; y += step) {
            QPainterPath d;
            d.moveTo(x, y - step / 2);
            d.lineTo(x + step / 2, y);
            d.lineTo(x, y + step / 2);
            d.lineTo(x - step / 2, y);
            d.closeSubpath();
            p.drawPath(d);
        }
    // Painted after the wallpaper because the lowest row of diamonds can hang up to half a step
    // below the split; the wood covers the overhang. The dark rail then hides the joint.
    woodGrain(p, QRectF(0, s.height() * split, s.width(), s.height() * (1 - split)), QColor(0x6A, 0x40, 0x22), seed);
    p.fillRect(QRectF(0, s.height() * split - 6, s.width(), 12), QColor(0x3A, 0x22, 0x10, 200));
}

// Tints what has already been painted, so it belongs at the end of a picture, just before its
// painter is ended.
void warmLight(QPainter& p, const QSizeF& s, QPointF from)
{
    glow(p, from, std::max(s.width(), s.height()) * 0.75, QColor(0xFF, 0xD8, 0x8A, 80));
}

// ---- pictures -----------------------------------------------------------------------------
QImage canvas(int w, int h)
{
    // The opaque fill matters to finish: painting over it keeps the pixels opaque, which the grain
    // step depends on.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0xF6, 0xEB, 0xD6));
    return img;
}

// The picture's own painter must have ended before this call, because the pixels are changed
// directly and a second painter is then opened on the same image. The grain goes first, so the
// vignette darkens it along with the picture.
void finish(QImage& img, quint32 seed)
{
    grain(img, 0.018, seed);
    QPainter p(&img);
    vignette(p, img.size(), 0.55);
}

void titleText(QPainter& p, const QString& text, QPointF center, double size, bool engraved)
{
    QFont f(g_title);
    f.setPixelSize(int(size));
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::PercentageSpacing, 104);
    QPainterPath path;
    // Text is turned into an outline so that it can take a gradient and a border. It also allows
    // centring on the real extent of the letters rather than on font metrics, so a title without
    // descenders still sits in the middle.
    path.addText(0, 0, f, text);
    const QRectF b = path.boundingRect();
    path.translate(center - b.center());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!engraved) {
        // Eight faint copies form a soft shadow to the lower right, the farthest first at 0.096 of
        // the size across and 0.144 down.
        for (int i = 8; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 8, 0, 18));
            p.drawPath(path.translated(size * 0.012 * i, size * 0.018 * i));
        }
    }
    // Measured after the outline has been moved, so the gilding spans the letters where they
    // finally stand.
    QLinearGradient g(path.boundingRect().topLeft(), path.boundingRect().bottomLeft());
    g.setColorAt(0, QColor(0xFF, 0xF0, 0xC0));
    g.setColorAt(0.45, QColor(0xE8, 0xB8, 0x58));
    g.setColorAt(0.55, QColor(0xC0, 0x86, 0x2E));
    g.setColorAt(1, QColor(0xF0, 0xCC, 0x78));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x4A, 0x28, 0x0A), std::max(1.5, size * 0.02)));
    p.drawPath(path);
    p.restore();
}

void bodyText(QPainter& p, const QString& text, QPointF center, double size, QColor color)
{
    QFont f(g_body);
    f.setPixelSize(int(size));
    f.setItalic(false);
    p.setFont(f);
    p.setPen(color);
    const QFontMetricsF fm(f);
    // drawText takes the baseline, so the centre has to be converted. With ascent 28 and descent 8
    // the baseline goes 10 below the centre, and the line then reaches 18 above and 18 below it.
    p.drawText(QPointF(center.x() - fm.horizontalAdvance(text) / 2, center.y() + fm.ascent() / 2 - fm.descent() / 2), text);
}

// Dusk over plum-orchard hills, with the name in gilded letters.
QImage paintSplash(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x3A, 0x2A, 0x4E));
    sky.setColorAt(0.35, QColor(0x9A, 0x5A, 0x5E));
    sky.setColorAt(0.62, QColor(0xF0, 0xB0, 0x6A));
    sky.setColorAt(1, QColor(0xF8, 0xD8, 0x98));
    // The scene is built from back to front: sky, sun, stars, ridges, trees, the nearest ridge,
    // twigs and banner. Each step covers part of the ones before, so moving a call changes what
    // hides what.
    p.fillRect(QRectF(0, 0, w, h), sky);
    glow(p, QPointF(w * 0.5, h * 0.62), h * 0.9, QColor(0xFF, 0xE0, 0x9A, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xF2, 0xC8));
    p.drawEllipse(QPointF(w * 0.5, h * 0.6), h * 0.09, h * 0.09);
    sparkles(p, QRectF(0, 0, w, h * 0.35), 60, 11, QColor(0xFF, 0xF4, 0xD0));
    // The farthest ridge lies between 0.60 and 0.72 of the height and the sun spans 0.51 to 0.69,
    // so the ridge can cover the lower part of the sun.
    hills(p, s, h * 0.66, h * 0.06, QColor(0x8A, 0x6A, 0x7E), QColor(0xB0, 0x84, 0x78), 1);
    hills(p, s, h * 0.74, h * 0.05, QColor(0x6A, 0x5A, 0x4A), QColor(0x7E, 0x60, 0x44), 2);
    tree(p, QPointF(w * 0.13, h * 0.84), h * 0.75, 5, true);
    tree(p, QPointF(w * 0.88, h * 0.86), h * 0.68, 9, true);
    // Drawn after the trees so that it can cover the feet of their trunks; this ridge runs between
    // 0.82 and 0.90 of the height and the trees stand at 0.84 and 0.86.
    hills(p, s, h * 0.86, h * 0.04, QColor(0x4A, 0x3A, 0x22), QColor(0x2A, 0x1C, 0x10), 3);
    // Both twigs start just outside the picture, so their cut ends are not seen. The second, at
    // 160 degrees, grows left and slightly down.
    plumBranch(p, QPointF(-w * 0.01, h * 0.05), w * 0.22, 22, 4);
    plumBranch(p, QPointF(w * 1.01, h * 0.08), w * 0.2, 160, 8);
    // Banner behind the name.
    const QRectF banner(w * 0.24, h * 0.2, w * 0.52, h * 0.24);
    // The sheet's own ornaments are switched off because they lie outside the given area. The next
    // line sets smaller flourishes inside the banner, where they frame the name.
    parchment(p, banner, h * 0.035, 21, false);
    cornerFlourishes(p, banner.adjusted(h * 0.015, h * 0.015, -h * 0.015, -h * 0.015), h * 0.05, QColor(0x7A, 0x52, 0x28, 200));
    titleText(p, QStringLiteral("Plumleaf"), QPointF(w * 0.5, h * 0.295), h * 0.15, false);
    bodyText(p, QStringLiteral("Where stories aren't just told. They come to life."), QPointF(w * 0.5, h * 0.395), h * 0.032,
             QColor(0x4A, 0x30, 0x18));
    warmLight(p, s, QPointF(w * 0.5, h * 0.6));
    p.end();
    finish(img, 31);
    return img;
}

// An orchard clearing; a parchment notice hangs from a branch on the right, holding the menu.
QImage paintMenu(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x7A, 0x9A, 0xB0));
    sky.setColorAt(0.5, QColor(0xF2, 0xD4, 0xA0));
    sky.setColorAt(1, QColor(0xF6, 0xE2, 0xB8));
    p.fillRect(QRectF(0, 0, w, h), sky);
    glow(p, QPointF(w * 0.32, h * 0.28), h * 0.8, QColor(0xFF, 0xEA, 0xB0, 160));
    hills(p, s, h * 0.62, h * 0.07, QColor(0x9A, 0xA8, 0x7A), QColor(0x8A, 0x90, 0x5E), 12);
    hills(p, s, h * 0.74, h * 0.05, QColor(0x6E, 0x86, 0x4A), QColor(0x5A, 0x6A, 0x36), 13);
    tree(p, QPointF(w * 0.2, h * 0.95), h * 1.05, 14, true);
    // The ridge's lowest possible point is 0.93 of the height and the tree stands at 0.95, so the
    // middle of its foot is hidden behind the ground.
    hills(p, s, h * 0.9, h * 0.03, QColor(0x4E, 0x5E, 0x2A), QColor(0x3A, 0x40, 0x1E), 15);
    const Area a{0.545, 0.505, 0.845, 0.74};
    const QRectF area = a.in(s);
    // The bough the notice hangs from.
    QPainterPath bough;
    bough.moveTo(w * 0.42, h * 0.12);
    bough.cubicTo(w * 0.6, h * 0.16, w * 0.8, h * 0.1, w * 1.02, h * 0.2);
    p.setPen(QPen(QColor(0x4A, 0x30, 0x1C), h * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bough);
    // Six twigs spread from 0.1 to 0.85 along the bough. They hang at 60 and 120 degrees in turn,
    // and those at 60 carry the fruit.
    for (int i = 0; i < 6; ++i)
        plumBranch(p, bough.pointAtPercent(0.1 + i * 0.15), h * 0.16, 60 + (i % 2) * 60, 40 + i, i % 2 == 0);
    const double margin = h * 0.05;
    p.setPen(QPen(QColor(0x8A, 0x6A, 0x3A), h * 0.006));
    for (double fx : {0.15, 0.85}) {
        const double x = area.left() + area.width() * fx;
        // The cords end 0.8 margins above the controls while the sheet starts a full margin above
        // them, and its edge wanders by only 0.12 margins. The parchment drawn next therefore
        // hides the loose ends.
        p.drawLine(QPointF(x, bough.pointAtPercent(0.25 + fx * 0.6).y()), QPointF(x, area.top() - margin * 0.8));
    }
    parchment(p, area, margin, 16);
    titleText(p, QStringLiteral("Plumleaf"), QPointF(area.center().x(), area.top() - margin * 1.9), h * 0.075, false);
    sparkles(p, QRectF(w * 0.4, h * 0.25, w * 0.6, h * 0.6), 18, 17, QColor(0xFF, 0xF4, 0xC8));
    p.end();
    finish(img, 18);
    return img;
}

// A library nook: shelves of books to both sides, a parchment list in the middle, candles.
QImage paintMyBooks(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    room(p, s, 0.84, 20);
    bookshelf(p, QRectF(w * 0.0, h * 0.05, w * 0.3, h * 0.8), 4, 21);
    bookshelf(p, QRectF(w * 0.7, h * 0.05, w * 0.3, h * 0.8), 4, 22);
    candle(p, QPointF(w * 0.305, h * 0.9), h * 0.12);
    candle(p, QPointF(w * 0.695, h * 0.9), h * 0.1);
    // On the 1876 x 1024 picture this is x 642.67 to 1234.67. With the margin of 46.08 the sheet
    // spans about 597 to 1281, which fits between the shelves ending at 562.8 and starting at
    // 1313.2.
    const Area a{0.3425728500355366, 0.3255208333333333, 0.6581378820184791, 0.7916666666666666};
    const QRectF area = a.in(s);
    titleText(p, QStringLiteral("My Books"), QPointF(area.center().x(), h * 0.16), h * 0.075, false);
    // The two twigs start 0.14 of the width either side of the middle and grow 0.12 inwards, both
    // tilted 5 degrees upwards, so their tips almost meet under the title.
    plumBranch(p, QPointF(area.center().x() - w * 0.14, h * 0.24), w * 0.12, -5, 23, true);
    plumBranch(p, QPointF(area.center().x() + w * 0.14, h * 0.24), w * 0.12, 185, 24, true);
    parchment(p, area, h * 0.045, 25);
    warmLight(p, s, QPointF(w * 0.5, h * 0.3));
    p.end();
    finish(img, 26);
    return img;
}

// A writing desk: a great open ledger sheet, quill and ink, a candle and a stack of books.
QImage paintCreateBook(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    room(p, s, 0.22, 30);
    bookshelf(p, QRectF(w * 0.02, h * 0.0, w * 0.96, h * 0.18), 1, 31);
    // The desk starts at 0.2 of the height, above the room's split at 0.22, so it covers the
    // room's own panelling and rail. Raising its top line would bring them back into view from
    // below the wall.
    woodGrain(p, QRectF(0, h * 0.2, w, h * 0.8), QColor(0x7A, 0x4A, 0x26), 32);
    p.fillRect(QRectF(0, h * 0.2, w, h * 0.015), QColor(0x3A, 0x20, 0x0E, 160));
    const Area a{0.2688953488372093, 0.33203125, 0.7340116279069767, 0.72265625};
    const QRectF area = a.in(s);
    candle(p, QPointF(w * 0.12, h * 0.8), h * 0.2);
    quillAndInk(p, QPointF(w * 0.86, h * 0.78), h * 0.16);
    // A stack of closed books at the left.
    for (int i = 0; i < 3; ++i) {
        // Each book lies one book height above the last, 0.05 h, so the stack has no gaps; the
        // shift of 6 pixels to the right keeps it from looking too straight.
        const QRectF r(w * 0.04 + i * 6, h * 0.88 - i * h * 0.05, w * 0.16, h * 0.05);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        const QColor c = i == 0 ? QColor(0x23, 0x4A, 0x5E) : i == 1 ? QColor(0x7A, 0x22, 0x2A) : QColor(0x3E, 0x5C, 0x2E);
        g.setColorAt(0, c.lighter(120));
        g.setColorAt(1, c.darker(140));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 4, 4);
        // Leaves a pale label between 2 and 10 percent of the book's width, near its left end.
        p.fillRect(r.adjusted(r.width() * 0.02, r.height() * 0.2, -r.width() * 0.9, -r.height() * 0.2), QColor(0xF0, 0xE0, 0xC0));
    }
    parchment(p, area, h * 0.05, 33);
    titleText(p, QStringLiteral("A New Story"), QPointF(area.center().x(), area.top() - h * 0.085), h * 0.055, false);
    warmLight(p, s, QPointF(w * 0.12, h * 0.55));
    p.end();
    finish(img, 34);
    return img;
}

// Loose pages pinned around a small framed card.
QImage paintMyPages(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    woodGrain(p, QRectF(0, 0, w, h), QColor(0x6A, 0x42, 0x24), 40);
    // Cork board.
    const QRectF board(w * 0.06, h * 0.07, w * 0.88, h * 0.86);
    // The darker wood is drawn slightly larger than the cork and before it, so that only a border
    // remains visible.
    woodGrain(p, board.adjusted(-h * 0.025, -h * 0.025, h * 0.025, h * 0.025), QColor(0x4A, 0x2A, 0x14), 41);
    QRandomGenerator rng(42);
    p.fillRect(board, QColor(0xB8, 0x8A, 0x58));
    for (int i = 0; i < 5000; ++i) {
        const QPointF c(board.left() + rng.generateDouble() * board.width(), board.top() + rng.generateDouble() * board.height());
        // Red and green are picked independently, which gives four shades of fleck from two values
        // each.
        p.fillRect(QRectF(c, QSizeF(2, 2)), QColor(rng.bounded(2) ? 0x8A : 0xD0, rng.bounded(2) ? 0x5E : 0xA0, 0x38, 90));
    }
    const Area a{0.34011627906976744, 0.4557291666666667, 0.6671511627906976, 0.6705729166666667};
    const QRectF area = a.in(s);
    // Pinned pages, tilted, around the card.
    const struct {
        double x, y, rot;
    } sheets[] = {{0.12, 0.16, -6}, {0.3, 0.12, 4}, {0.62, 0.14, -3}, {0.78, 0.2, 7}, {0.1, 0.56, 5}, {0.76, 0.58, -5}, {0.28, 0.7, -4}, {0.6, 0.72, 3}};
    for (const auto& sh : sheets) {
        p.save();
        // The listed x and y give the sheet's top left corner before tilting. Adding half its size
        // moves the origin to its middle, so the sheet turns about its centre and the lines and
        // pin below can use local coordinates.
        p.translate(w * sh.x + h * 0.1, h * sh.y + h * 0.12);
        p.rotate(sh.rot);
        const QRectF r(-h * 0.1, -h * 0.12, h * 0.2, h * 0.24);
        QPainterPath path;
        path.addRect(r);
        dropShadow(p, path, 6, QPointF(3, 5), 0.4);
        p.fillRect(r, QColor(0xF8, 0xEE, 0xD6));
        p.setPen(QPen(QColor(0x8A, 0x9A, 0xB0, 110), 1.2));
        for (double y = r.top() + h * 0.04; y < r.bottom() - 6; y += h * 0.022)
            p.drawLine(QPointF(r.left() + 8, y), QPointF(r.right() - 8, y));
        p.setPen(QPen(QColor(0x3A, 0x2A, 0x1A, 140), 2));
        p.drawLine(QPointF(r.left() + 10, r.top() + h * 0.022), QPointF(r.left() + r.width() * 0.6, r.top() + h * 0.022));
        glow(p, QPointF(0, r.top() + 6), 9, QColor(0xC0, 0x30, 0x30, 220));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xA0, 0x20, 0x20));
        p.drawEllipse(QPointF(0, r.top() + 6), 5, 5);
        p.restore();
    }
    const double thick = h * 0.035;
    // Frame first and card second, both with the same opening, which lies 0.03 h outside the
    // controls. The card then covers the shadow that the frame casts into the opening.
    gildedFrame(p, area.adjusted(-h * 0.03, -h * 0.03, h * 0.03, h * 0.03), thick);
    card(p, area.adjusted(-h * 0.03, -h * 0.03, h * 0.03, h * 0.03), 43);
    titleText(p, QStringLiteral("My Pages"), QPointF(area.center().x(), area.top() - h * 0.12), h * 0.07, false);
    plumBranch(p, QPointF(area.left() - h * 0.02, area.bottom() + h * 0.09), w * 0.12, -12, 44, true);
    warmLight(p, s, QPointF(w * 0.5, h * 0.2));
    p.end();
    finish(img, 45);
    return img;
}

// An open book with lined pages on a desk: the page text on the left, media on the right.
QImage paintPageEditor(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    room(p, s, 0.18, 50);
    // Overlaps the room's split at 0.18 so that the rail and panelling disappear under the desk.
    woodGrain(p, QRectF(0, h * 0.16, w, h * 0.84), QColor(0x72, 0x44, 0x22), 51);
    const Area l{0.16715116279069767, 0.3072916666666667, 0.45784883720930236, 0.7486979166666667};
    const Area r{0.5377906976744186, 0.3177083333333333, 0.8430232558139534, 0.7486979166666666};
    const QRectF la = l.in(s), ra = r.in(s);
    openBook(p, la, ra, h * 0.045, true);
    // Small vignettes on the pages' heads.
    plumBranch(p, QPointF(la.left() + la.width() * 0.3, la.top() - h * 0.02), la.width() * 0.4, 0, 52, true);
    // Turning by 180 degrees and mirroring together make the exact left to right reflection, so
    // the pair forms one symmetrical ornament around the middle of the page.
    flourish(p, QPointF(ra.center().x(), ra.top() - h * 0.02), h * 0.05, 0, QColor(0x7A, 0x52, 0x28, 200));
    flourish(p, QPointF(ra.center().x(), ra.top() - h * 0.02), h * 0.05, 180, QColor(0x7A, 0x52, 0x28, 200), true);
    candle(p, QPointF(w * 0.07, h * 0.95), h * 0.18);
    quillAndInk(p, QPointF(w * 0.93, h * 0.95), h * 0.14);
    warmLight(p, s, QPointF(w * 0.08, h * 0.7));
    p.end();
    finish(img, 53);
    return img;
}

// A study wall with brass clockwork; a gilded frame holds the settings card.
QImage paintSettings(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(w, h);
    room(p, s, 0.86, 60);
    // Brass gears on the wall.
    auto gear = [&](QPointF c, double r, int teeth, double rot) {
        QPainterPath g;
        // Each tooth takes two equal steps, one at the outer radius and one at the inner. Every
        // step adds both its start and its end point, so the radius jumps in between and the teeth
        // come out square; 12 teeth give 24 steps of 15 degrees.
        for (int i = 0; i < teeth * 2; ++i) {
            const double a = qDegreesToRadians(rot) + M_PI * i / teeth;
            const double rr = (i % 2) ? r : r * 1.14;
            const double a2 = a + M_PI / teeth;
            if (i == 0)
                g.moveTo(c + QPointF(std::cos(a) * rr, std::sin(a) * rr));
            else
                g.lineTo(c + QPointF(std::cos(a) * rr, std::sin(a) * rr));
            g.lineTo(c + QPointF(std::cos(a2) * rr, std::sin(a2) * rr));
        }
        g.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, r * 0.35, r * 0.35);
        // Cutting the hole from the path, instead of painting over it, lets the wall show through
        // the hub.
        g = g.subtracted(hole);
        dropShadow(p, g, r * 0.06, QPointF(r * 0.04, r * 0.08), 0.5);
        QRadialGradient b(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
        b.setColorAt(0, QColor(0xF0, 0xD0, 0x88));
        b.setColorAt(0.6, QColor(0xB0, 0x80, 0x3A));
        b.setColorAt(1, QColor(0x6A, 0x46, 0x1A));
        p.setPen(QPen(QColor(0x4A, 0x30, 0x10, 160), 1.5));
        p.setBrush(b);
        p.drawPath(g);
    };
    gear(QPointF(w * 0.16, h * 0.3), h * 0.12, 12, 5);
    gear(QPointF(w * 0.26, h * 0.5), h * 0.08, 9, 20);
    gear(QPointF(w * 0.13, h * 0.66), h * 0.06, 8, 0);
    gear(QPointF(w * 0.84, h * 0.34), h * 0.1, 11, 12);
    gear(QPointF(w * 0.76, h * 0.58), h * 0.07, 9, 3);
    gear(QPointF(w * 0.88, h * 0.7), h * 0.05, 7, 30);
    const Area a{0.37, 0.31, 0.635, 0.725};
    const QRectF area = a.in(s);
    const QRectF inner = area.adjusted(-h * 0.025, -h * 0.025, h * 0.025, h * 0.025);
    gildedFrame(p, inner, h * 0.045);
    card(p, inner, 61);
    // Set inside the opening, and after the card, which would otherwise paint over them.
    cornerFlourishes(p, inner.adjusted(h * 0.012, h * 0.012, -h * 0.012, -h * 0.012), h * 0.035, QColor(0x7A, 0x52, 0x28, 150));
    titleText(p, QStringLiteral("Plumleaf"), QPointF(area.center().x(), inner.top() - h * 0.12), h * 0.06, false);
    candle(p, QPointF(w * 0.3, h * 0.95), h * 0.13);
    candle(p, QPointF(w * 0.7, h * 0.95), h * 0.11);
    warmLight(p, s, QPointF(w * 0.5, h * 0.15));
    p.end();
    finish(img, 62);
    return img;
}

// The app icon: a plum leaf and fruit on a warm round seal.
QImage paintIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // Starts from transparency and skips canvas and finish, because the opaque fill and the
    // vignette would both colour the corners outside the disc.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    // Leaves room for what surrounds the disc: the border reaches 0.475 of the size from the
    // centre and the shadow 0.484 at the bottom, both inside the edge at 0.5.
    const double r = size * 0.46;
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    dropShadow(p, disc, size * 0.012, QPointF(0, size * 0.012), 0.45);
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.35), r * 1.5);
    g.setColorAt(0, QColor(0xFB, 0xF1, 0xDA));
    g.setColorAt(0.6, QColor(0xF0, 0xDA, 0xAE));
    g.setColorAt(1, QColor(0xC8, 0x98, 0x58));
    p.setPen(QPen(QColor(0x8C, 0x6A, 0x3D), size * 0.03));
    p.setBrush(g);
    p.drawPath(disc);
    p.setPen(QPen(QColor(0x8C, 0x6A, 0x3D, 150), size * 0.008));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.86, r * 0.86);
    plumLeaf(p, c + QPointF(-size * 0.02, -size * 0.04), size * 0.42, -40, QColor(0x5D, 0x7A, 0x35));
    plumLeaf(p, c + QPointF(-size * 0.02, -size * 0.04), size * 0.3, -95, QColor(0x7A, 0x8E, 0x3A));
    p.setPen(QPen(QColor(0x4A, 0x30, 0x1C), size * 0.025, Qt::SolidLine, Qt::RoundCap));
    // The stalk starts where both leaves start and ends inside the plum, whose top is at about
    // 0.02 of the size below the centre. The plum is drawn last and hides the stalk's end.
    p.drawLine(c + QPointF(-size * 0.02, -size * 0.04), c + QPointF(-size * 0.1, size * 0.06));
    plum(p, c + QPointF(-size * 0.1, size * 0.16), size * 0.13);
    return img;
}

bool save(const QImage& img, const QString& path)
{
    // The format is chosen from the lower case file ending, and an ending that is neither .png nor
    // .webp becomes JPEG. WebP support comes from a Qt image plugin; without it the write fails
    // and is reported below.
    QImageWriter writer(path);
    if (path.endsWith(QLatin1String(".png")))
        writer.setFormat("png");
    else if (path.endsWith(QLatin1String(".webp")))
        writer.setFormat("webp"), writer.setQuality(88);
    else
        writer.setFormat("jpeg"), writer.setQuality(90);
    // PNG keeps transparency, which the icon needs for its corners. The other formats get an image
    // without alpha, which loses nothing because the backdrops are opaque.
    if (!writer.write(img.convertToFormat(path.endsWith(QLatin1String(".png")) ? QImage::Format_ARGB32 : QImage::Format_RGB32))) {
        std::fprintf(stderr, "backdrop_painter: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}
} // namespace

// Exit codes: 2 when the output folder is not given, 1 when at least one picture could not be
// written, 0 otherwise.
int main(int argc, char** argv)
{
    // Must exist before fonts are loaded or text is drawn, since Qt's font system depends on it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: backdrop_painter <output folder> [title font] [body font]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (argc > 2) {
        // A font that cannot be loaded gives the id -1 and thus an empty family list, so the
        // default family stays and the run goes on without a message.
        const auto fam = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2])));
        if (!fam.isEmpty())
            g_title = fam.first();
    }
    // The arguments are positional, so a body font can only be given together with a title font.
    if (argc > 3) {
        const auto fam = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[3])));
        if (!fam.isEmpty())
            g_body = fam.first();
    }
    // The result is not examined here; if the folder cannot be made, the saves below report it
    // file by file.
    QDir().mkpath(out);
    // Sizes keep each picture's aspect ratio exactly: 1024/559, 469/256 and 43/24.
    bool ok = true;
    // The &= operator does not short-circuit, so a failed picture does not keep the later ones
    // from being painted. The sizes are whole multiples of the ratios: 1024/559 times 2, 469/256
    // times 4 and 43/24 times 44.
    ok &= save(paintSplash(2048, 1118), out + QStringLiteral("/Plumleaf.mainpage.jpg"));
    ok &= save(paintMenu(2048, 1118), out + QStringLiteral("/Plumleaf.Menu.jpg"));
    ok &= save(paintMyBooks(1876, 1024), out + QStringLiteral("/mybooksfix.webp"));
    ok &= save(paintCreateBook(1892, 1056), out + QStringLiteral("/newcreatebook.webp"));
    ok &= save(paintMyPages(1892, 1056), out + QStringLiteral("/newmypages.webp"));
    ok &= save(paintPageEditor(1892, 1056), out + QStringLiteral("/linedpagecontents.webp"));
    ok &= save(paintSettings(1892, 1056), out + QStringLiteral("/Newsettings.webp"));
    ok &= save(paintIcon(256), out + QStringLiteral("/plumleaf-icon-256.png"));
    return ok ? 0 : 1;
}
