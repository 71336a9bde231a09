/*
 * Compresses and inflates zlib-format data and computes CRC-32 checksums, using libdeflate where
 * it is built in and zlib otherwise. Both libraries write and read the same format, so data from
 * one can be inflated by the other. Inflating needs the exact output size beforehand.
 */
#include "pdf/pdf_deflate.h"
#include <limits>
#include <stdexcept>
#include <zlib.h>
#ifdef PLUMLEAF_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace plumleaf::pdf {

QByteArray deflateBytes(const char* data, std::size_t size, int level)
{
#ifdef PLUMLEAF_HAVE_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    // A null compressor, from lack of memory or a level libdeflate does not accept, leads on to
    // zlib, as does a result of 0 bytes.
    if (compressor) {
        QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor, size)), Qt::Uninitialized);
        const std::size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), std::size_t(out.size()));
        libdeflate_free_compressor(compressor);
        if (written > 0) {
            out.truncate(qsizetype(written));
            return out;
        }
    }
#endif
    uLongf bound = compressBound(uLong(size));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    // `bound` goes in as the buffer's size and comes back as the bytes written. A level outside
    // zlib's -1 to 9 ends in the exception.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data), uLong(size), level) != Z_OK)
        throw std::runtime_error("Compressing PDF data failed.");
    out.truncate(qsizetype(bound));
    return out;
}

// Start with a `crc` of 0 and pass each result back in to checksum data that comes in pieces.
quint32 crc32Of(const char* data, std::size_t size, quint32 crc)
{
#ifdef PLUMLEAF_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
#endif
}

QByteArray inflateExact(const QByteArray& compressed, std::size_t expectedSize)
{
    QByteArray out(qsizetype(expectedSize), Qt::Uninitialized);
    return inflateInto(compressed.constData(), std::size_t(compressed.size()), out.data(), expectedSize) ? out : QByteArray();
}

bool inflateInto(const char* compressed, std::size_t size, char* out, std::size_t expectedSize)
{
#ifdef PLUMLEAF_HAVE_LIBDEFLATE
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor) {
        // The null last argument makes libdeflate demand exactly expectedSize bytes; shorter
        // output is an error.
        const libdeflate_result result = libdeflate_zlib_decompress(decompressor, compressed, size, out, expectedSize, nullptr);
        libdeflate_free_decompressor(decompressor);
        return result == LIBDEFLATE_SUCCESS;
    }
#endif
    z_stream stream {};
    // zlib counts in uInt, so larger sizes are refused before the casts below could cut them off.
    if (size > std::numeric_limits<uInt>::max() || expectedSize > std::numeric_limits<uInt>::max() || inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed));
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = uInt(expectedSize);
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // Longer output does not reach Z_STREAM_END, and shorter output fails the size comparison.
    return status == Z_STREAM_END && stream.total_out == expectedSize;
}
} // namespace plumleaf::pdf
