#pragma once
#include <QByteArray>
#include <memory>

namespace plumleaf::pdf {

// A picture ready to be written as an image XObject.
struct PreparedImage {
    int width = 0;   // stored samples, before any turn
    int height = 0;
    QByteArray dictionary;  // the image dictionary's entries apart from /Type, /Subtype and /Length
    QByteArray data;        // the stream bytes, already in the filter the dictionary names
    QByteArray softMask;    // Flate-compressed 8-bit alpha samples, or empty
    QByteArray maskDictionary;  // the soft mask's dictionary entries, as `dictionary` is the picture's
    // How the stored samples must be turned to stand upright: QImageIOHandler::Transformations
    // bits (1 mirror, 2 flip, 4 rotate 90° clockwise, mirror/flip applied first).
    int transformation = 0;
    bool passThrough = false;  // JPEG bytes or PNG data copied without decoding
    int object = 0;            // once written: the image XObject's number (data and mask released)
    int maskObject = 0;        // once written: its soft mask's number, or 0 without one

    bool quarterTurn() const { return transformation & 4; }
    double uprightWidth() const { return quarterTurn() ? height : width; }
    double uprightHeight() const { return quarterTurn() ? width : height; }
};
using ImagePtr = std::shared_ptr<const PreparedImage>;

// More pixels than any camera makes: such a picture is not recognised (a decompression bomb).
inline constexpr long long kMaxPicturePixels = 100'000'000;

// Recognises and prepares encoded picture bytes; null when they are not a picture we can show.
// JPEGs that decode cleanly keep their bytes (their EXIF orientation becomes `transformation`);
// PNGs of 8-bit grey or RGB without transparency or interlacing keep their compressed data;
// anything else Qt can decode (a damaged JPEG too, from what of it decodes) is embedded as Flate
// RGB or grey, with its alpha as a soft mask.
// `printBox` (points), when given, is the box the picture is fitted into: a picture of more than
// twice the pixels needed for 300 dpi there is scaled down to exactly 300 dpi. Thread-safe.
ImagePtr prepareImage(const QByteArray& bytes, double printBoxWidth = 0, double printBoxHeight = 0);

// Whether the bytes begin with the PNG signature.
bool isPng(const QByteArray& bytes);
// The PNG, when PDF can take its IDAT data as it is (8-bit grey or RGB, no transparency, not
// interlaced), prepared as prepareImage does; null otherwise. `checkSamples` inflates the data to
// make sure every sample is there; without it only the chunks and the header are looked at (for
// a file found whole before).
ImagePtr preparePlainPng(const QByteArray& bytes, bool checkSamples);

// The version of what prepareImage makes; cached results of another version are not used.
inline constexpr int kPreparerVersion = 3;
} // namespace plumleaf::pdf
