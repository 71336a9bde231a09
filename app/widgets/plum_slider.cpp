#include "widgets/plum_slider.h"

#include "theme/plum_theme.h"

#include <QAccessible>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace plumleaf {
PlumSlider::PlumSlider(const QString& name, double low, double high, int steps, double shownFactor,
                       const QString& unit, QWidget* parent)
    : QSlider(Qt::Horizontal, nullptr), m_low(low), m_high(high), m_factor(shownFactor), m_unit(unit)
{
    setAccessibleName(name);
    setRange(0, steps);
    setMinimumHeight(32);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        QAccessibleValueChangeEvent event(this, shownValue());
        QAccessible::updateAccessibility(&event);
    });
    setParent(parent);  // only now: see PlumChooser
}

double PlumSlider::valueAt(int position) const
{
    return m_low + (m_high - m_low) * position / double(maximum());
}

int PlumSlider::positionOf(double value) const
{
    const double held = std::clamp(value, m_low, m_high);
    return int(std::lround((held - m_low) / (m_high - m_low) * maximum()));
}

double PlumSlider::shownValue() const
{
    // Rounded as the user reads it: whole percent, tenths of a pixel.
    return std::round(valueAt(value()) * m_factor * 10.0) / 10.0;
}

QString PlumSlider::shownText() const
{
    return QString::number(shownValue(), 'g', 6) + QLatin1Char(' ') + m_unit;
}

void PlumSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PlumColors::ink, 2.0));
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(ring, 8, 8);
}

void PlumSlider::wheelEvent(QWheelEvent* event)
{
    // Wheel turns over the list scroll the list; they move the slider only once it has the focus.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}
} // namespace plumleaf
