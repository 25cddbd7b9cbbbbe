/*
 * Turns an image into PNG bytes by cutting its rows into bands, compressing each on its own and
 * writing the pieces in order as one zlib stream. RowSource hands out rows as RGB or RGBA bytes,
 * filteredRows passes them through RowFilter, and deflateBand compresses the result into its Band.
 * The tasks share the source and settings, which they only read, and each writes to its own Band.
 * Joining starts once every band reports ok, because the header, the combined checksum and the
 * chunk order depend on all of them.
 */
#include "core/PngBands.h"

#include "core/WorkPool.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace vistrel {

namespace {

constexpr qsizetype dictionarySize = 32768; // deflate's window

// The PNG scanlines of an image: R, G, B (and A) bytes of one row, whatever the image's
// own format.
class RowSource {
public:
    RowSource(const QImage &image, bool alpha) : alpha_(alpha), width_(image.width())
    {
        switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            // Premultiplied pixels (every render with annotations) are taken back row by
            // row on the encoding threads rather than converted whole up front.
            image_ = image;
            packed_ = true;
            premultiplied_ = image.format() == QImage::Format_ARGB32_Premultiplied;
            break;
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
            image_ = image;
            packed_ = false;
            break;
        default:
            // Byte-ordered rows; premultiplied and other formats are unpacked once.
            image_ = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                   : QImage::Format_RGBX8888);
            packed_ = false;
            break;
        }
    }

    int bytesPerPixel() const { return alpha_ ? 4 : 3; }
    qsizetype rowBytes() const { return qsizetype(width_) * bytesPerPixel(); }
    bool valid() const { return !image_.isNull(); }

    // Writes exactly rowBytes() bytes to `out` and changes no member, so several bands can fetch
    // from one source at the same time.
    void fetch(int y, uchar *out) const
    {
        const uchar *line = image_.constScanLine(y);
        if (packed_) {
            // QRgb is a native integer with alpha in its top byte, so the qRed family reads the
            // channels correctly on either byte order.
            const auto *px = reinterpret_cast<const QRgb *>(line);
            if (alpha_ && premultiplied_) {
                // Qt's own conversion of the one row, so the colours are exactly those of
                // converting the whole image.
                const QImage row = QImage(line, width_, 1, image_.bytesPerLine(), image_.format())
                                       .convertToFormat(QImage::Format_RGBA8888);
                std::memcpy(out, row.constBits(), size_t(width_) * 4);
            } else if (alpha_) {
                for (int x = 0; x < width_; ++x, out += 4) {
                    out[0] = uchar(qRed(px[x]));
                    out[1] = uchar(qGreen(px[x]));
                    out[2] = uchar(qBlue(px[x]));
                    out[3] = uchar(qAlpha(px[x]));
                }
            } else {
                for (int x = 0; x < width_; ++x, out += 3) {
                    out[0] = uchar(qRed(px[x]));
                    out[1] = uchar(qGreen(px[x]));
                    out[2] = uchar(qBlue(px[x]));
                }
            }
        } else if (alpha_) {
            std::memcpy(out, line, size_t(width_) * 4);
        } else {
            // The source has four bytes per pixel here as well; the fourth is skipped because
            // alpha is not written.
            for (int x = 0; x < width_; ++x, out += 3, line += 4)
                std::memcpy(out, line, 3);
        }
    }

private:
    QImage image_;
    bool alpha_;
    bool packed_ = false;
    bool premultiplied_ = false; // opaque pixels are the same either way
    int width_;
};

// Whether some pixel of the image is not fully opaque.
bool anyTranslucent(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = (image.format() == QImage::Format_ARGB32 ||
                         image.format() == QImage::Format_ARGB32_Premultiplied)
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        // ANDing a whole row needs one test per row: the top byte stays 0xff only if every alpha
        // is 0xff. A single pixel with alpha 0x80 leaves 0x80 there.
        QRgb all = 0xff000000u;
        for (int x = 0; x < argb.width(); ++x)
            all &= px[x];
        if ((all >> 24) != 0xff)
            return true;
    }
    return false;
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by picking the one
// nearest to a + b - c. With a=10, b=20, c=12, p is 18 and the distances are 8, 2 and 6, so b
// wins. Ties go to a, then b, and must stay so because a decoder repeats the same choice.
inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// Size of a filtered byte read as a signed difference: 1 and 255 (that is, -1) both count as 1,
// and 128 counts as 128.
inline unsigned magnitude(uchar v)
{
    return v < 128 ? v : 256u - v;
}

// Writes one filtered scanline (filter byte, then the row) of `raw` below `prev`.
class RowFilter {
public:
    RowFilter(qsizetype rowBytes, int bpp, PngFilters filters)
        : n_(rowBytes), bpp_(bpp), filters_(filters)
    {
        // Room for four candidate rows; the unfiltered candidate is `raw` itself and needs no
        // copy.
        if (filters_ == PngFilters::adaptive)
            scratch_.resize(size_t(4 * n_));
    }

    void apply(const uchar *raw, const uchar *prev, uchar *out)
    {
        if (filters_ == PngFilters::none) {
            out[0] = 0;
            std::memcpy(out + 1, raw, size_t(n_));
            return;
        }
        // The buffers lie in the order of PNG filter types 1 to 4; the choice of `chosen` below
        // relies on that order.
        uchar *sub = scratch_.data(), *up = sub + n_, *avg = up + n_, *pae = avg + n_;
        unsigned sums[5] = {0, 0, 0, 0, 0};
        for (qsizetype i = 0; i < n_; ++i) {
            // The left neighbour is the same channel one pixel back, hence bpp_ bytes, and counts
            // as 0 for the first pixel. Neighbours come from the unfiltered rows, not from
            // filtered output.
            const int a = i >= bpp_ ? raw[i - bpp_] : 0;
            const int b = prev[i];
            const int c = i >= bpp_ ? prev[i - bpp_] : 0;
            const uchar x = raw[i];
            sub[i] = uchar(x - a);
            up[i] = uchar(x - b);
            avg[i] = uchar(x - ((a + b) >> 1));
            pae[i] = uchar(x - paeth(a, b, c));
            sums[0] += magnitude(x);
            sums[1] += magnitude(sub[i]);
            sums[2] += magnitude(up[i]);
            sums[3] += magnitude(avg[i]);
            sums[4] += magnitude(pae[i]);
        }
        // The index of the smallest sum is also the PNG filter type. min_element returns the first
        // of equals, so an all-zero row below another one takes type 0.
        const int best = int(std::min_element(sums, sums + 5) - sums);
        out[0] = uchar(best);
        const uchar *chosen = best == 0 ? raw : scratch_.data() + (best - 1) * n_;
        std::memcpy(out + 1, chosen, size_t(n_));
    }

private:
    qsizetype n_;
    int bpp_;
    PngFilters filters_;
    std::vector<uchar> scratch_;
};

// Filtered scanlines of rows [y0, y1).
std::vector<uchar> filteredRows(const RowSource &source, PngFilters filters, int y0, int y1)
{
    const qsizetype n = source.rowBytes();
    std::vector<uchar> out(size_t((n + 1) * (y1 - y0)));
    // The row above the first image row counts as zeros, which is what `prev` holds when y0 is 0.
    std::vector<uchar> prev(static_cast<size_t>(n), 0), raw(static_cast<size_t>(n));
    // A later band needs the real row above it, so that its filtered bytes do not depend on where
    // the image was cut.
    if (y0 > 0)
        source.fetch(y0 - 1, prev.data());
    RowFilter filter(n, source.bytesPerPixel(), filters);
    for (int y = y0; y < y1; ++y) {
        source.fetch(y, raw.data());
        filter.apply(raw.data(), prev.data(), out.data() + (n + 1) * (y - y0));
        // The current row becomes the previous one without a copy; the buffer that lands in `raw`
        // is overwritten by the next fetch.
        std::swap(raw, prev);
    }
    return out;
}

// One task's rows, [y0, y1), and its results. `ok` stays false when deflateBand returns early, and
// one such band makes encodePngBands return no bytes.
struct Band {
    int y0 = 0, y1 = 0;
    bool last = false;
    QByteArray deflated;
    // 1 is the Adler-32 value of empty data.
    uLong adler = 1;
    qsizetype rawLength = 0;
    bool ok = false;
};

void deflateBand(const RowSource &source, const PngBandOptions &options, Band &band)
{
    const std::vector<uchar> rows = filteredRows(source, options.filters, band.y0, band.y1);
    band.rawLength = qsizetype(rows.size());
    // The checksum covers the filtered bytes before compression, filter bytes included, as the
    // zlib trailer requires.
    band.adler = adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size()));

    z_stream zs{};
    // Negative window bits select raw deflate, without a zlib header or trailer. The pieces could
    // not be joined otherwise; encodePngBands writes one header and one checksum around them all.
    if (deflateInit2(&zs, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (band.y0 > 0) {
        // The end of the band above, as the decoder will have it, so matches may reach
        // back across the seam as they would in one stream.
        const qsizetype line = source.rowBytes() + 1;
        // Rows needed to fill the window, rounded up. For 1000 RGBA pixels a line is 4001 bytes,
        // so (32768 + 4000) / 4001 gives 9 rows, or 36009 bytes, of which the last 32768 are kept.
        const int before = int(std::min<qsizetype>(band.y0, (dictionarySize + line - 1) / line));
        const std::vector<uchar> tail =
            filteredRows(source, options.filters, band.y0 - before, band.y0);
        const qsizetype keep = std::min<qsizetype>(qsizetype(tail.size()), dictionarySize);
        deflateSetDictionary(&zs, tail.data() + tail.size() - size_t(keep), uInt(keep));
    }
    band.deflated.resize(qsizetype(deflateBound(&zs, uLong(rows.size()))) + 64);
    zs.next_in = const_cast<Bytef *>(rows.data());
    zs.avail_in = uInt(rows.size());
    // A sync flush ends on a byte boundary without marking the final block, so the next band's
    // bytes can follow directly. Only the last band may finish the stream, or a decoder would stop
    // early.
    const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
    qsizetype produced = 0;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(band.deflated.data()) + produced;
        zs.avail_out = uInt(band.deflated.size() - produced);
        const int status = deflate(&zs, flush);
        produced = band.deflated.size() - qsizetype(zs.avail_out);
        // With a sync flush, consumed input is not enough: a completely filled buffer may mean
        // that output is still pending, so free space must remain too.
        if (status == Z_STREAM_END ||
            (flush == Z_SYNC_FLUSH && zs.avail_in == 0 && zs.avail_out > 0 && status == Z_OK))
            break;
        // Z_BUF_ERROR only says that no progress was possible with the space given, so it leads to
        // a larger buffer rather than to failure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            deflateEnd(&zs);
            return;
        }
        // Resizing keeps the bytes produced so far but may move them, which is why next_out is
        // worked out afresh on every pass.
        band.deflated.resize(band.deflated.size() * 2);
    }
    deflateEnd(&zs);
    band.deflated.truncate(produced);
    band.ok = true;
}

void putBigEndian(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// The length counts the data alone while the CRC covers type and data, so `start` is taken after
// the length has been written.
void putChunk(QByteArray &out, const char type[4], const QByteArray &data)
{
    putBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData() + start),
              uInt(out.size() - start));
    putBigEndian(out, quint32(crc));
}

int bandCount(const PngBandOptions &options, qsizetype rawBytes, int height)
{
    if (options.bands > 0)
        return std::clamp(options.bands, 1, height);
    // Bands of at least 128 KB (smaller ones cost more in start-up than they save) and at
    // most 4 MB (the filtered rows of one band are held while it deflates); two per thread
    // so a slow band does not hold up the rest.
    const int threads = std::max(1, workPool()->maxThreadCount());
    // For 1920x1080 RGB, rawBytes is 5761 * 1080 = 6221880, so byMin is 47 and byMax 2; with 8
    // threads the result is 16. On very large images byMax overrides the thread limit to keep
    // bands small.
    const qsizetype byMin = std::max<qsizetype>(1, rawBytes / (128 * 1024));
    const qsizetype byMax = rawBytes / (4 * 1024 * 1024) + 1;
    const qsizetype wanted = std::max<qsizetype>(std::min<qsizetype>(2 * threads, byMin), byMax);
    return int(std::clamp<qsizetype>(wanted, 1, height));
}

} // namespace

QByteArray encodePngBands(const QImage &image, const PngBandOptions &options)
{
    if (image.isNull())
        return {};
    // Decided from the pixels, not the format, so an ARGB image that is fully opaque is written as
    // RGB.
    const bool alpha = anyTranslucent(image);
    const RowSource source(image, alpha);
    if (!source.valid())
        return {};
    const int height = image.height();
    const qsizetype rawBytes = (source.rowBytes() + 1) * height;

    const int count = bandCount(options, rawBytes, height);
    std::vector<Band> bands(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Each band starts where the one before ends: height 10 in 4 bands cuts at 0, 2, 5, 7 and
        // 10. The 64-bit product cannot overflow, and since count is at most height no band is
        // empty.
        bands[size_t(i)].y0 = int(qint64(height) * i / count);
        bands[size_t(i)].y1 = int(qint64(height) * (i + 1) / count);
        bands[size_t(i)].last = i == count - 1;
    }
    PngBandOptions settings = options;
    settings.level = std::clamp(options.level, 1, 9);
    if (count == 1)
        deflateBand(source, settings, bands.front());
    else
        forEachOnPool(count, [&](int i) { deflateBand(source, settings, bands[size_t(i)]); });
    if (!std::all_of(bands.begin(), bands.end(), [](const Band &b) { return b.ok; }))
        return {};

    QByteArray out;
    const qsizetype deflatedBytes =
        std::accumulate(bands.begin(), bands.end(), qsizetype(0),
                        [](qsizetype sum, const Band &b) { return sum + b.deflated.size(); });
    // Each chunk adds 12 bytes for length, type and CRC; the 128 cover the signature, the header
    // and end chunks, and the zlib framing.
    out.reserve(deflatedBytes + 12 * count + 128);
    out.append("\x89PNG\r\n\x1a\n", 8);

    QByteArray header;
    putBigEndian(header, quint32(image.width()));
    putBigEndian(header, quint32(height));
    header.append(char(8));             // bits per channel
    header.append(char(alpha ? 6 : 2)); // RGBA or RGB
    header.append("\0\0\0", 3);         // deflate, adaptive filtering, no interlace
    putChunk(out, "IHDR", header);

    // The zlib header: deflate with a 32 KB window and the level's hint, no dictionary.
    const int level = settings.level;
    const int hint = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const int cmf = 0x78;
    int flg = hint << 6;
    // The two header bytes, read as one number, must be a multiple of 31. At level 6 flg starts at
    // 128, 30848 % 31 is 3, and adding 28 gives 156.
    flg += 31 - (cmf * 256 + flg) % 31;
    uLong adler = bands.front().adler;
    // adler32_combine needs the uncompressed length of the second piece, and the bands must be
    // taken from top to bottom.
    for (size_t i = 1; i < bands.size(); ++i)
        adler = adler32_combine(adler, bands[i].adler, z_off_t(bands[i].rawLength));

    for (size_t i = 0; i < bands.size(); ++i) {
        QByteArray data;
        data.reserve(bands[i].deflated.size() + 6);
        if (i == 0) {
            data.append(char(cmf));
            data.append(char(flg));
        }
        data.append(bands[i].deflated);
        // Releases the band's buffer once copied, so the compressed data is not held twice until
        // the end.
        bands[i].deflated.clear();
        // The combined checksum closes the zlib stream, so it follows the last band's data inside
        // the same chunk.
        if (i + 1 == bands.size())
            putBigEndian(data, quint32(adler));
        putChunk(out, "IDAT", data);
    }
    putChunk(out, "IEND", {});
    return out;
}

} // namespace vistrel
