#include "pdf/jpeg_check.h"
#include <cstring>

namespace plumleaf::pdf {
namespace {

bool isRestart(unsigned char marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Markers that may stand between the header and the end: tables, restart interval, comments,
// application data, scans, and the line count a first scan may end with.
bool mayFollowFrame(unsigned char marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || marker == 0xDA || marker == 0xDC
        || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
}

bool isFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
} // namespace

JpegCheck checkJpeg(const QByteArray& bytes)
{
    JpegCheck result;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return result;
    bool frame = false, huffman = false, everyScanWhole = true;
    int scans = 0;
    qsizetype i = 2;
    while (i + 2 <= n) {
        if (p[i] != 0xFF)
            break;
        const unsigned char marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            result.clean = huffman && scans > 0 && everyScanWhole;
            return result;
        }
        if (isFrame(marker)) {
            if (frame)
                break;  // one frame per picture
            frame = true;
            // Baseline, extended or progressive Huffman coding: what every PDF reader decodes.
            huffman = marker <= 0xC2;
        } else if (!mayFollowFrame(marker) || (marker == 0xDA && !frame)) {
            break;
        }
        if (i + 4 > n)
            break;
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        if (length < 2 || i + 2 + length > n)
            break;
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        // Coded data runs to the next marker that is neither a stuffed 0xFF nor a restart; the
        // restarts count 0 to 7 over and over.
        ++scans;
        const qsizetype start = i;
        int nextRestart = 0;
        bool restartsInOrder = true;
        for (;;) {
            const void* ff = std::memchr(p + i, 0xFF, std::size_t(n - i));
            if (!ff) {
                i = n;
                break;
            }
            i = static_cast<const unsigned char*>(ff) - p;
            if (i + 1 >= n)
                break;
            const unsigned char next = p[i + 1];
            if (next == 0x00) {
                i += 2;
            } else if (isRestart(next)) {
                restartsInOrder = restartsInOrder && next == 0xD0 + nextRestart;
                nextRestart = (nextRestart + 1) % 8;
                i += 2;
            } else if (next == 0xFF) {
                ++i;  // fill bytes before the marker
            } else {
                break;
            }
        }
        if (i > start && restartsInOrder)
            result.someData = true;
        else
            everyScanWhole = false;
        if (i >= n - 1)
            break;
    }
    // Cut short, or a marker where none may be: what came before may still show.
    return result;
}
} // namespace plumleaf::pdf
