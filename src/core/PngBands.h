#pragma once

#include <QByteArray>
#include <QImage>

namespace vistrel {

// How a PNG's rows are filtered before they are deflated.
enum class PngFilters {
    none,     // every row as it is
    adaptive, // per row the filter whose output has the smallest sum of magnitudes
};

// The settings of one PNG encoding.
struct PngBandOptions {
    int level = 6; // zlib level 1…9
    PngFilters filters = PngFilters::adaptive;
    // How many bands of rows are deflated side by side; 0 chooses from the image's size and
    // the work pool. The output is a valid PNG for every count.
    int bands = 0;
};

// Encodes `image` as an 8-bit PNG: RGBA when the image has a pixel that is not opaque,
// else RGB. The rows are cut into bands that are filtered and deflated in parallel on the
// work pool; each band is primed with the end of the band before it and ends with a sync
// flush, so the bands join into one zlib stream whose checksum is combined from theirs.
// Safe to call from a task of the work pool (the caller takes part). Returns no bytes for a
// null image or when memory runs out.
QByteArray encodePngBands(const QImage &image, const PngBandOptions &options = {});

} // namespace vistrel
