#pragma once
// The standard Helvetica fonts in WinAnsiEncoding: which code points they carry and how wide.

namespace plumleaf::pdf {

extern const char32_t kWinAnsiToUnicode[256];
extern const unsigned short kHelveticaWidths[256];
extern const unsigned short kHelveticaBoldWidths[256];

// Ascender and descender of Helvetica in 1/1000 em (the URW metric files leave them out).
inline constexpr double kHelveticaAscender = 718;
inline constexpr double kHelveticaDescender = -207;

// The WinAnsi code of a code point, or -1 when the encoding has no glyph for it.
int winAnsiCode(char32_t codePoint);

inline double glyphWidth(unsigned char code, bool bold)
{
    return bold ? kHelveticaBoldWidths[code] : kHelveticaWidths[code];
}
} // namespace plumleaf::pdf
