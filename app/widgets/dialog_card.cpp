#include "widgets/dialog_card.h"

#include "theme/plum_theme.h"
#include "widgets/tab_order.h"

#include <QPainter>
#include <QPainterPath>

namespace plumleaf {
DialogCard::DialogCard(QWidget* parent)
{
    // The role before the parent: a screen reader asks for the card's interface as it arrives.
    setProperty("plumRole", QStringLiteral("dialog"));
    setParent(parent);
}

void DialogCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 24, 24);
    p.fillPath(path, PlumColors::fieldFill);
}

bool DialogCard::focusNextPrevChild(bool next)
{
    moveFocusInReadingOrder(this, next);
    return true;
}
} // namespace plumleaf
