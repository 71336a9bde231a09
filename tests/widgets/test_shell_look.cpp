// Small things a user sees: the choosers show a drop-down arrow, and a straight double quote in
// IM Fell is drawn straight (the font as shipped draws it as a closing curly quote).
#include "shell_test_kit.h"
#include "theme/plum_theme.h"
#include "widgets/plum_chooser.h"
#include <QPainterPath>
#include <QRawFont>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
QPainterPath glyphPath(const QRawFont& font, QChar ch)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(ch));
    return glyphs.isEmpty() ? QPainterPath() : font.pathForGlyph(glyphs.first());
}
} // namespace

TEST(ShellLook, StraightDoubleQuoteIsNotACurlyOneInTheBodyFont)
{
    const QRawFont fell = QRawFont::fromFont(plumBody(64));
    ASSERT_TRUE(fell.familyName().startsWith(QStringLiteral("IM FELL English"))) << fell.familyName().toStdString();
    const QPainterPath straight = glyphPath(fell, QLatin1Char('"'));
    ASSERT_FALSE(straight.isEmpty());
    EXPECT_NE(straight, glyphPath(fell, QChar(0x201D)));
    EXPECT_NE(straight, glyphPath(fell, QChar(0x201C)));
    // Two upright marks: each is much taller than wide, and they stand side by side.
    const QList<QPolygonF> marks = straight.toSubpathPolygons();
    ASSERT_EQ(marks.size(), 2);
    for (const QPolygonF& mark : marks)
        EXPECT_GT(mark.boundingRect().height(), 2 * mark.boundingRect().width());
    EXPECT_NEAR(marks[0].boundingRect().top(), marks[1].boundingRect().top(), 0.5);
    // The stored text is not touched: only the font's drawing of U+0022 changed.
    EXPECT_EQ(fell.glyphIndexesForString(QStringLiteral("\"")).size(), 1);
}

TEST(ShellLook, ChooserShowsADropDownArrow)
{
    QWidget window;
    auto* chooser = new PlumChooser(QStringLiteral("Audio Playback Quality"), &window);
    chooser->addItems({QStringLiteral("Standard"), QStringLiteral("High")});
    chooser->resize(240, 40);
    window.show();
    QApplication::processEvents();
    const QImage img = chooser->grab().toImage();
    // Ink in the arrow's place at the right end, where the field is otherwise empty.
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = img.width() - 28; x < img.width() - 8; ++x) {
            const QColor c = img.pixelColor(x, y);
            ink += c.red() < 80 && c.green() < 70 && c.blue() < 60;
        }
    EXPECT_GT(ink, 10);
}
