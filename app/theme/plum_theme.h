#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace plumleaf {
namespace PlumColors {
inline const QColor seed{0x8C, 0x6A, 0x3D};        // colour scheme seed, scrollbar thumb
inline const QColor background{0xF6, 0xEB, 0xD6};  // every screen, and around backdrops
inline const QColor ink{0x1A, 0x12, 0x08};         // text, icons, focused field border
inline const QColor fieldFill{0xFF, 0xFB, 0xF3};   // text fields, dialogs, entry cards
inline const QColor fieldBorder{0xD7, 0xC4, 0xA3}; // unfocused text-field border
} // namespace PlumColors

// Loads Cinzel 600 and IM Fell English (once) and applies palette, fonts and style sheet.
void applyPlumTheme(QApplication& app);
// Its two halves. The fonts may come later: registering them reads the system's font setup, which
// a window that shows no text yet does not need (plumBody and plumTitle register them at first use).
void applyPlumColours(QApplication& app);
void applyPlumFonts(QApplication& app);
// Family names as registered by the font database.
QString cinzelFamily();
QString fellFamily();

QFont plumTitle(qreal size);  // Cinzel, weight 600, pixel size
QFont plumBody(qreal size);   // IM Fell English, pixel size (line height 1.45 × size where text flows)

// The always-visible 6-px scrollbar (seed colour at 85 %), for widgets that style themselves.
QString plumScrollBarStyle();
// The whole application style sheet (scrollbars, sliders, drop-downs, tooltips).
QString plumStyleSheet();
} // namespace plumleaf
