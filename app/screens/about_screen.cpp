/*
 * Builds a fixed page: a Back button and styled lines of text go into a ParchmentList, which is
 * laid over the settings picture without margins. All of it happens in the constructor; afterwards
 * only the Back button acts, by popping this screen's route.
 */
#include "screens/about_screen.h"

#include "navigation/plum_route.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"

#include <QHBoxLayout>
#include <QLabel>

namespace plumleaf {
namespace {
QLabel* line(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text keeps QLabel from guessing the format and reading markup in the string.
    label->setTextFormat(Qt::PlainText);
    // Works on a copy of the label's palette, so the other colour roles stay as they were.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, PlumColors::ink);
    label->setPalette(pal);
    return label;
}
} // namespace

AboutScreen::AboutScreen(QWidget* parent) : QWidget(parent)
{
    auto* list = new ParchmentList;
    list->addLeftAligned(new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8));
    list->addGap(8);
    list->addRow(line(QStringLiteral("Plumleaf"), plumTitle(22)));
    list->addGap(4);
    list->addRow(line(QStringLiteral("Where stories aren't just told. They come to life."), plumBody(16)));
    list->addGap(12);
    list->addRow(line(QStringLiteral("Developed by Halvern"), plumBody(16)));
    list->addGap(12);
    list->addRow(line(QStringLiteral("Publisher: Halvern"), plumTitle(16)));
    list->addRow(line(QStringLiteral("Version 1.0.0"), plumBody(16)));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ArtBackdrop(Backdrops::settings, list));
}
} // namespace plumleaf
