#pragma once
#include <QByteArray>
#include <cstddef>

namespace plumleaf::pdf {
// zlib-format (FlateDecode) compression; libdeflate when the build found it, zlib otherwise.
QByteArray deflateBytes(const char* data, std::size_t size, int level);
inline QByteArray deflateBytes(const QByteArray& data, int level)
{
    return deflateBytes(data.constData(), std::size_t(data.size()), level);
}
// The CRC-32 of the bytes (libdeflate's fast one when the build found it); `crc` continues the
// CRC of the bytes before these.
quint32 crc32Of(const char* data, std::size_t size, quint32 crc = 0);
inline quint32 crc32Of(const QByteArray& data) { return crc32Of(data.constData(), std::size_t(data.size())); }
// Inflates a zlib stream that must produce exactly `expectedSize` bytes; empty on any mismatch.
QByteArray inflateExact(const QByteArray& compressed, std::size_t expectedSize);
// The same into `out` (room for `expectedSize` bytes); false on any mismatch.
bool inflateInto(const char* compressed, std::size_t size, char* out, std::size_t expectedSize);
} // namespace plumleaf::pdf
