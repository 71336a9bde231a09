#include "widgets/plum_chooser.h"

#include "theme/plum_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace plumleaf {
PlumChooser::PlumChooser(const QString& label, QWidget* parent) : QComboBox(nullptr)
{
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Parented only now: a screen reader that hears of a new child asks for its accessible
    // interface at once, and the interface of a chooser must be made for the chooser it is.
    setParent(parent);
}

void PlumChooser::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    // The arrow in the drop-down area on the right (24 px, kept free by the style sheet).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() - 18.0, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(c + QPointF(-5, -2.5));
    arrow.lineTo(c + QPointF(5, -2.5));
    arrow.lineTo(c + QPointF(0, 3.5));
    arrow.closeSubpath();
    p.fillPath(arrow, isEnabled() ? PlumColors::ink : PlumColors::fieldBorder);
}

void PlumChooser::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
} // namespace plumleaf
