#pragma once
// Pictures whose headers claim far more pixels than their data holds (decompression bombs).
#include <QByteArray>
#include <QtEndian>

namespace plumleaf::test {

// `png` with its IHDR claiming width × height, the chunk's CRC made right again so that every
// reader takes the header at its word.
inline QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height)
{
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {  // "IHDR" and its 13 data bytes
        crc ^= uchar(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    qToBigEndian(crc ^ 0xFFFFFFFFu, png.data() + 29);
    return png;
}
} // namespace plumleaf::test
