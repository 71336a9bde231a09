#include "pdf/winansi.h"
#include <unordered_map>

namespace plumleaf::pdf {

int winAnsiCode(char32_t codePoint)
{
    if (codePoint < 0x80)
        return kWinAnsiToUnicode[codePoint] == codePoint ? int(codePoint) : -1;
    if (codePoint >= 0xA0 && codePoint <= 0xFF)
        return int(codePoint);
    // The 0x80-0x9F block holds typographic punctuation and a few letters from above Latin-1.
    static const std::unordered_map<char32_t, int> upper = [] {
        std::unordered_map<char32_t, int> map;
        for (int code = 0x80; code < 0xA0; ++code)
            if (kWinAnsiToUnicode[code] != 0)
                map.emplace(kWinAnsiToUnicode[code], code);
        return map;
    }();
    const auto it = upper.find(codePoint);
    return it == upper.end() ? -1 : it->second;
}
} // namespace plumleaf::pdf
