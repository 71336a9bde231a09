// Where a backdrop's picture and content areas land for windows of every shape.
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>
#include <cmath>

using namespace plumleaf;

namespace {
// Width over height, about 1.832. A box of width w and height w / kHome therefore fits the picture
// exactly.
constexpr double kHome = 1024.0 / 559.0;

// Compares the four edges instead of position and size, so an error in the width or height shows
// up as a wrong right or bottom edge. The tolerance allows only for floating-point rounding.
void expectRect(const QRectF& got, const QRectF& want)
{
    EXPECT_NEAR(got.left(), want.left(), 1e-9);
    EXPECT_NEAR(got.top(), want.top(), 1e-9);
    EXPECT_NEAR(got.right(), want.right(), 1e-9);
    EXPECT_NEAR(got.bottom(), want.bottom(), 1e-9);
}
} // namespace

TEST(ShellGeometry, ContainedRectCentresThePictureWithBarsOnTwoSides)
{
    struct Case {
        const char* what;
        QSizeF box;
        double ratio;
        QRectF picture;
    };
    const double w = 1000;
    // The picture takes the full size of the tighter side and is centred on the other. At ratio 2
    // a 1000 by 1000 box gives a height of 500 with bars of 250. At 43/24 a 1920 by 800 box gives
    // a width of about 1433.3 with bars of about 243.3. The empty box must give an empty rectangle
    // and not spread a NaN into the layout.
    const Case cases[] = {
        {"exact ratio: no bars", {w, w / kHome}, kHome, {0, 0, w, w / kHome}},
        {"twice as wide: equal bars left and right", {2 * w, w / kHome}, kHome, {w / 2, 0, w, w / kHome}},
        {"taller: equal bars above and below", {1000, 1000}, 2.0, {0, 250, 1000, 500}},
        {"wider, 43/24", {1920, 800}, 43.0 / 24.0, {(1920 - 800 * 43.0 / 24.0) / 2, 0, 800 * 43.0 / 24.0, 800}},
        {"empty box (0/0 is not a number)", {0, 0}, kHome, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(_containedRect(c.box, c.ratio), c.picture);
    }
}

TEST(ShellGeometry, ContentRectFollowsThePictureAndShrinksByEight)
{
    // The fractions are the left, top, right and bottom edges, not a width and height, as the
    // expected corners below show.
    const Fractions home{0.545, 0.505, 0.845, 0.74};
    const double w = 1000, h = w / kHome;
    // Exact ratio: the area is the fractions of the picture, 8 px smaller on every side.
    const QRectF exact = _contentRect(_containedRect({w, h}, kHome), home);
    // With w at 1000 the left edge is 545 + 8 = 553 and the right edge is 845 - 8 = 837, so the
    // area is 284 wide.
    expectRect(exact, QRectF(QPointF(0.545 * w + 8, 0.505 * h + 8), QPointF(0.845 * w - 8, 0.74 * h - 8)));
    // A box twice as wide: same size, moved right by half the box less half the picture.
    const QRectF wide = _contentRect(_containedRect({2 * w, h}, kHome), home);
    expectRect(wide, exact.translated(w / 2, 0));
    // A box twice as large scales the area around the same fractions.
    const QRectF large = _contentRect(_containedRect({2 * w, 2 * h}, kHome), home);
    // The 8 px margin does not grow with the picture, so it is added back before doubling and
    // taken off again: (284 + 16) * 2 - 16 = 584. The left edge follows in the same way: (553 - 8)
    // * 2 + 8 = 1098.
    EXPECT_NEAR(large.width(), 2 * (exact.width() + 16) - 16, 1e-9);
    EXPECT_NEAR(large.left(), 2 * (exact.left() - 8) + 8, 1e-9);
}

TEST(ShellGeometry, BackdropPlacesItsChildrenInTheAreasAndHidesThemWhenTooSmall)
{
    auto* child = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    ArtBackdrop backdrop(Backdrops::pageEditor, child, second);
    backdrop.resize(1600, 700);
    backdrop.show();
    QApplication::processEvents();
    // The casts give both pairs the same type, which the braced list needs.
    for (auto [widget, fractions] : {std::pair{(QWidget*)child, *Backdrops::pageEditor.content},
                                      std::pair{(QWidget*)second, *Backdrops::pageEditor.second}}) {
        const QRectF area = _contentRect(_containedRect(QSizeF(backdrop.size()), Backdrops::pageEditor.aspectRatio), fractions);
        EXPECT_TRUE(widget->isVisible());
        // Widgets sit on whole pixels. An edge rounded to the nearest pixel is off by at most 0.5,
        // and a size taken between two rounded edges by at most 1.
        EXPECT_LE(std::abs(widget->geometry().left() - area.left()), 0.5);
        EXPECT_LE(std::abs(widget->geometry().top() - area.top()), 0.5);
        EXPECT_LE(std::abs(widget->width() - area.width()), 1.0);
        EXPECT_LE(std::abs(widget->height() - area.height()), 1.0);
    }

    // Resizing moves and scales the area with the picture.
    backdrop.resize(800, 900);
    QApplication::processEvents();
    const QRectF area = _contentRect(_containedRect(QSizeF(800, 900), Backdrops::pageEditor.aspectRatio),
                                     *Backdrops::pageEditor.content);
    EXPECT_LE(std::abs(child->geometry().top() - area.top()), 0.5);
    EXPECT_LE(std::abs(child->width() - area.width()), 1.0);

    // So small that the area has no room after shrinking: the controls are not squashed in.
    backdrop.resize(40, 30);
    QApplication::processEvents();
    EXPECT_FALSE(child->isVisible());
    // Hiding is not final: once there is room again, the child must come back without being added
    // anew.
    backdrop.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_TRUE(child->isVisible());
}

// A second child given to a backdrop without a second area is not adopted as one. It must not turn
// up on screen at some default position either.
TEST(ShellGeometry, SecondChildNeedsASecondArea)
{
    auto* stray = new QLabel(QStringLiteral("stray"));
    ArtBackdrop backdrop(Backdrops::settings, new QLabel, stray);
    backdrop.resize(1280, 720);
    backdrop.show();
    QApplication::processEvents();
    EXPECT_EQ(backdrop.secondChild(), nullptr);
    EXPECT_FALSE(stray->isVisible());
}

TEST(ShellGeometry, LongButtonLabelShrinksOnOneLineInsteadOfWrapping)
{
    PlumButton button(QStringLiteral("Use Device Storage Only"), [] {}, true, 15, 8);
    // The natural width is read from the button itself, so the test holds whatever font is in use.
    const int natural = button.sizeHint().width();
    button.resize(natural, button.sizeHint().height());
    EXPECT_DOUBLE_EQ(button.labelScale(), 1.0);
    button.resize(natural / 2, button.sizeHint().height());
    // Half the width needs a scale of roughly one half. The limits are loose because the space
    // around the label need not shrink in proportion to the text.
    EXPECT_LT(button.labelScale(), 0.6);
    EXPECT_GT(button.labelScale(), 0.3);
    EXPECT_EQ(button.height(), button.sizeHint().height());  // still one line high
}

TEST(ShellGeometry, EveryBackdropPictureIsEmbeddedAtItsAspectRatio)
{
    // The list is written by hand, so a new backdrop is checked only once it is added here.
    for (const BackdropSpec* spec : {&Backdrops::splash, &Backdrops::home, &Backdrops::myBooks, &Backdrops::createBook,
                                     &Backdrops::myPages, &Backdrops::pageEditor, &Backdrops::settings}) {
        SCOPED_TRACE(spec->asset.toStdString());
        const QImage image(QStringLiteral(":/") + spec->asset);
        // Stops at once for a missing picture, since a null image has size 0 by 0 and would say
        // nothing useful about the ratio.
        ASSERT_FALSE(image.isNull());
        // Whole pixels: within one pixel of the exact ratio.
        EXPECT_NEAR(image.width() / spec->aspectRatio, image.height(), 1.0);
    }
}
