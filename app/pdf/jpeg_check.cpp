#include "pdf/jpeg_check.h"
#ifdef PLUMLEAF_HAVE_LIBJPEG
#include <csetjmp>
#include <cstdio>
#include <vector>
#include <jpeglib.h>
#endif

namespace plumleaf::pdf {
#ifdef PLUMLEAF_HAVE_LIBJPEG
namespace {

struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool warned = false;
    bool dataBeforeTrouble = false;
};

bool progressSoFar(j_common_ptr info)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    return d->output_scanline > 0 || (d->progressive_mode && d->input_scan_number > 1);
}

void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<Errors*>(info->err);
    if (!errors->warned)
        errors->dataBeforeTrouble = progressSoFar(info);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<Errors*>(info->err);
    if (level < 0 && !errors->warned) {  // a warning: corrupt or missing data
        errors->warned = true;
        errors->dataBeforeTrouble = progressSoFar(info);
    }
}

void silent(j_common_ptr) {}
} // namespace

JpegCheck checkJpeg(const QByteArray& bytes)
{
    JpegCheck result;
    jpeg_decompress_struct info {};
    Errors errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.base.output_message = silent;
    std::vector<unsigned char> row;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        result.someData = errors.dataBeforeTrouble;
        jpeg_destroy_decompress(&info);
        return result;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    row.resize(std::size_t(info.output_width) * std::size_t(info.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    result.clean = !errors.warned;
    result.someData = !errors.warned || errors.dataBeforeTrouble;
    jpeg_destroy_decompress(&info);
    return result;
}
#else
// Without libjpeg: every scan must carry data and the stream must reach its end marker, which
// finds truncated files and files of headers only (not damage inside the coded data).
JpegCheck checkJpeg(const QByteArray& bytes)
{
    JpegCheck result;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 2;
    bool scanData = false;
    while (i + 2 <= n) {
        if (p[i] != 0xFF)
            return result;
        const unsigned char marker = p[i + 1];
        if (marker == 0xD9) {
            result.clean = result.someData = scanData;
            return result;
        }
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (i + 4 > n)
            break;
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither stuffing nor a restart.
        const qsizetype start = i;
        while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0 && (p[i + 1] < 0xD0 || p[i + 1] > 0xD7)))
            ++i;
        if (i > start)
            scanData = true;
        if (i + 1 >= n)
            break;
    }
    result.someData = scanData;
    return result;
}
#endif
} // namespace plumleaf::pdf
