/*
 * Builds the application's look from the PlumColors constants and two embedded font families, and
 * sets it on the QApplication. Fonts are registered lazily: the first request for a family name,
 * directly or through plumTitle or plumBody, fills a static pair of names that later calls reuse.
 * The palette and the style sheet are made from colours alone, so applyPlumColours never touches
 * the font database; applyPlumFonts registers the fonts if nothing has asked for one earlier. The
 * font database needs the application object, so that must exist before the first font is
 * requested.
 */
#include "theme/plum_theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QPalette>

namespace plumleaf {
namespace {
struct LoadedFamilies {
    QString cinzel;
    QString fell;
};

// Registers a font from the embedded resources and returns the first family it brings.
QString addFont(const QStringList& candidates, const QString& fallback)
{
    // The order of the paths is the order of preference. A file that exists but cannot be loaded
    // yields an empty family list, so the loop moves on to the next path; the fallback is returned
    // when none works.
    for (const QString& path : candidates) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            return families.first();
    }
    return fallback;
}

// The names are kept until the process ends, a "serif" fallback included, so a font that failed to
// load is not tried again.
const LoadedFamilies& families()
{
    // Loaded on first use so widgets made in tests (without applyPlumTheme) get the same fonts.
    static const LoadedFamilies loaded = [] {
        LoadedFamilies f;
        f.cinzel = addFont({QStringLiteral(":/fonts/Cinzel-SemiBold.ttf"), QStringLiteral(":/fonts/cinzel-latin-600-normal.woff2")},
                           QStringLiteral("serif"));
        f.fell = addFont({QStringLiteral(":/fonts/IMFellEnglish-Regular.ttf"),
                          QStringLiteral(":/fonts/im-fell-english-latin-400-normal.woff2")},
                         QStringLiteral("serif"));
        return f;
    }();
    return loaded;
}

QString colorCss(const QColor& c)
{
    // Alpha is written as 0 to 255, like the other channels: the seed at 85 % becomes
    // rgba(140,106,61,217).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette plumPalette()
{
    using namespace PlumColors;
    QPalette p;
    // A factor of 115 divides the colour's brightness by 1.15, so the seed's red of 140 drops to
    // about 122.
    const QColor primary = seed.darker(115);
    // Both groups get the same colours, so nothing changes shade when the window loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, fieldFill);
        p.setColor(group, QPalette::AlternateBase, QColor(0xF1, 0xE3, 0xC8));
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, QColor(0xF1, 0xE3, 0xC8));
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, fieldFill);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::ToolTipBase, QColor(0x3A, 0x2C, 0x1A));
        p.setColor(group, QPalette::ToolTipText, fieldFill);
        // Black at 115 of 255, about 45 % opaque, so the field's fill shows through.
        p.setColor(group, QPalette::PlaceholderText, QColor(0, 0, 0, 115));
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::Light, QColor(0xFF, 0xF8, 0xEC));
        p.setColor(group, QPalette::Midlight, QColor(0xEE, 0xDF, 0xC4));
        p.setColor(group, QPalette::Mid, fieldBorder);
        p.setColor(group, QPalette::Dark, seed);
        p.setColor(group, QPalette::Shadow, QColor(0x3A, 0x2C, 0x1A));
    }
    // Disabled controls keep their surfaces and fade only their text, to 38 % of the ink; the
    // highlight turns to the pale border colour.
    QColor disabledInk = ink;
    disabledInk.setAlphaF(0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledInk);
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, fieldFill);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xF1, 0xE3, 0xC8));
    p.setColor(QPalette::Disabled, QPalette::Highlight, fieldBorder);
    return p;
}
} // namespace

// Asking for either family registers both fonts, since they share one static.
QString cinzelFamily() { return families().cinzel; }
QString fellFamily() { return families().fell; }

QFont plumTitle(qreal size)
{
    QFont f(cinzelFamily());
    // Qt accepts only pixel sizes above zero, so a size of 0.3, which rounds to 0, becomes 1; 14.6
    // becomes 15.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(QFont::DemiBold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont plumBody(qreal size)
{
    QFont f(fellFamily());
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QString plumScrollBarStyle()
{
    QColor thumb = PlumColors::seed;
    thumb.setAlphaF(0.85);
    // The thumb stays visible (no overlay fade); 6 px thick with rounded ends.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
               "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
               "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(colorCss(thumb));
}

QString plumStyleSheet()
{
    using namespace PlumColors;
    const QColor track = fieldBorder;
    QColor inactive = seed;
    inactive.setAlphaF(0.3);
    // The arguments fill only the second literal, as the scrollbar part arrives with its colour
    // already in place. They are numbered by position, so a new one belongs at the end. Some sizes
    // depend on each other: the 18 px slider handle overhangs the 4 px groove by 7 px on each side
    // (4 + 7 + 7), and a focused combo box gains 1 px of border but loses 1 px of padding (1 + 6 =
    // 2 + 5), so its text does not move.
    return plumScrollBarStyle()
        + QStringLiteral(
              "QToolTip { color: %1; background: %2; border: none; border-radius: 4px; padding: 4px 8px; }"
              "QSlider::groove:horizontal { height: 4px; background: %3; border-radius: 2px; }"
              "QSlider::sub-page:horizontal { background: %4; border-radius: 2px; }"
              "QSlider::add-page:horizontal { background: %3; border-radius: 2px; }"
              "QSlider::handle:horizontal { background: %4; width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; }"
              "QSlider::handle:horizontal:hover { background: %5; }"
              "QComboBox { background: %6; color: %7; border: 1px solid %3; border-radius: 12px; padding: 6px 12px; }"
              "QComboBox:focus { border: 2px solid %7; padding: 5px 11px; }"
              "QComboBox::drop-down { border: none; width: 24px; }"
              "QComboBox QAbstractItemView { background: %6; color: %7; selection-background-color: %8; selection-color: %7; border: 1px solid %3; outline: none; }")
              .arg(colorCss(fieldFill), colorCss(QColor(0x3A, 0x2C, 0x1A)), colorCss(track), colorCss(seed),
                   colorCss(seed.darker(120)), colorCss(fieldFill), colorCss(ink), colorCss(inactive));
}

void applyPlumColours(QApplication& app)
{
    // The toolkit's own texts (menus of text fields, tooltips) stay in US English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    app.setPalette(plumPalette());
    app.setStyleSheet(plumStyleSheet());
}

void applyPlumFonts(QApplication& app)
{
    app.setFont(plumBody(16));
}

void applyPlumTheme(QApplication& app)
{
    applyPlumColours(app);
    applyPlumFonts(app);
}
} // namespace plumleaf
