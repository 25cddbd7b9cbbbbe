#include "longshot/StitchFrame.h"

#include "longshot/PixelMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace vistrel::stitch {

namespace {

// Four pixels at a time. GCC and Clang turn these into SIMD instructions on every target
// that has them, and into plain code elsewhere.
using u32x4 = quint32 __attribute__((vector_size(16)));
using i32x4 = qint32 __attribute__((vector_size(16)));

inline u32x4 load4(const quint32 *p)
{
    u32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(quint32 *p, u32x4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline bool anyLane(i32x4 mask)
{
    quint64 halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

inline int red(quint32 p)
{
    return int((p >> 16) & 0xff);
}
inline int green(quint32 p)
{
    return int((p >> 8) & 0xff);
}
inline int blue(quint32 p)
{
    return int(p & 0xff);
}

// Luma is (30 R + 59 G + 11 B) / 100 in integers; the weighted sum is at most 25500, where
// multiplying by 5243 and shifting by 19 divides by 100 exactly.
constexpr quint32 By100Factor = 5243;
constexpr int By100Shift = 19;

constexpr quint32 dividedBy100(quint32 weighted)
{
    return (weighted * By100Factor) >> By100Shift;
}

constexpr bool divisionIsExact()
{
    for (quint32 s = 0; s <= 25500; ++s) {
        if (dividedBy100(s) != s / 100)
            return false;
    }
    return true;
}
static_assert(divisionIsExact());

bool rowIsInformative(const quint32 *row, int width)
{
    const quint32 first = row[0];
    const int r0 = red(first), g0 = green(first), b0 = blue(first);
    int x = 1;
    for (; x + 4 <= width; x += 4) {
        const u32x4 p = load4(row + x);
        const i32x4 r = i32x4((p >> 16) & 0xff) - r0;
        const i32x4 g = i32x4((p >> 8) & 0xff) - g0;
        const i32x4 b = i32x4(p & 0xff) - b0;
        if (anyLane((r > 12) | (r < -12) | (g > 12) | (g < -12) | (b > 12) | (b < -12)))
            return true;
    }
    for (; x < width; ++x) {
        const quint32 p = row[x];
        if (std::abs(red(p) - r0) > 12 || std::abs(green(p) - g0) > 12 ||
            std::abs(blue(p) - b0) > 12)
            return true;
    }
    return false;
}

bool isFourByteLayout(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

// A copy of a four-byte image in Format_RGB32 with the fourth byte ignored.
QImage forcedOpaque(const QImage &source)
{
    const int w = source.width();
    const int h = source.height();
    QImage out = mappedImage(w, h);
    if (out.isNull())
        return {};
    switch (source.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const quint32 *>(source.constScanLine(y));
            auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
            int x = 0;
            for (; x + 4 <= w; x += 4)
                store4(dst + x, load4(src + x) | 0xff000000u);
            for (; x < w; ++x)
                dst[x] = src[x] | 0xff000000u;
        }
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        // Bytes R, G, B, A in memory on every machine.
        for (int y = 0; y < h; ++y) {
            const uchar *src = source.constScanLine(y);
            auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
            for (int x = 0; x < w; ++x, src += 4)
                dst[x] = 0xff000000u | quint32(src[0]) << 16 | quint32(src[1]) << 8 | src[2];
        }
        break;
    default:
        return {};
    }
    return out;
}

} // namespace

QImage opaqueRgb32(const QImage &image, const QColorSpace &colorSpace)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    QImage out;
    if (isFourByteLayout(image.format())) {
        out = forcedOpaque(image);
    } else {
        // Any other layout: convert once, keeping the colour values where the format has
        // alpha (straight alpha, so a transparent pixel does not turn black).
        out = forcedOpaque(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32));
    }
    if (out.isNull())
        return {};
    const QColorSpace from = image.colorSpace();
    if (colorSpace.isValid() && from.isValid() && from != colorSpace) {
        out.setColorSpace(from);
        out.convertToColorSpace(colorSpace);
        if (out.format() != QImage::Format_RGB32)
            out = forcedOpaque(out.convertToFormat(QImage::Format_ARGB32));
    }
    if (colorSpace.isValid())
        out.setColorSpace(colorSpace);
    return out;
}

namespace {

// Row hashes, four rows at a time: FNV-1a is one long chain of multiplications per row,
// and four independent chains keep the processor busy. The channels are first reduced to
// their upper six bits, then folded as bytes R, G, B.
class RowHasher {
public:
    static constexpr int Rows = 4;

    explicit RowHasher(int width) : m_width(width), m_reduced(size_t(width) * Rows) {}

    // Hashes rows[0] to rows[count - 1] (count 1 to 4) into out.
    void hash(const quint32 *const *rows, int count, quint64 *out)
    {
        const uchar *bytes[Rows];
        for (int i = 0; i < Rows; ++i) {
            // A short group hashes its last row again; only real rows are stored.
            quint32 *reduced = m_reduced.data() + size_t(i) * size_t(m_width);
            dropLowBits(rows[std::min(i, count - 1)], reduced);
            bytes[i] = reinterpret_cast<const uchar *>(reduced);
        }
        quint64 h[Rows] = {FnvBasis, FnvBasis, FnvBasis, FnvBasis};
        for (int x = 0; x < m_width; ++x) {
            h[0] = foldPixel(h[0], bytes[0] + 4 * x);
            h[1] = foldPixel(h[1], bytes[1] + 4 * x);
            h[2] = foldPixel(h[2], bytes[2] + 4 * x);
            h[3] = foldPixel(h[3], bytes[3] + 4 * x);
        }
        std::copy(h, h + count, out);
    }

private:
    static constexpr bool LittleEndian = std::endian::native == std::endian::little;
    static constexpr int RedByte = LittleEndian ? 2 : 1;
    static constexpr int GreenByte = LittleEndian ? 1 : 2;
    static constexpr int BlueByte = LittleEndian ? 0 : 3;

    void dropLowBits(const quint32 *row, quint32 *out) const
    {
        int x = 0;
        for (; x + 4 <= m_width; x += 4)
            store4(out + x, (load4(row + x) >> 2) & 0x3f3f3fu);
        for (; x < m_width; ++x)
            out[x] = (row[x] >> 2) & 0x3f3f3fu;
    }

    static quint64 foldPixel(quint64 hash, const uchar *bytes)
    {
        hash = fold(hash, bytes[RedByte]);
        hash = fold(hash, bytes[GreenByte]);
        return fold(hash, bytes[BlueByte]);
    }

    int m_width;
    std::vector<quint32> m_reduced;
};

// The running fingerprints of one segment while its samples are walked. Every sample
// costs the same few instructions: text has sharp edges everywhere and nowhere
// predictable, so an edge is folded in by arithmetic, not by a branch.
struct SegmentWalk {
    quint64 color;
    quint64 edge;
    quint32 lo;
    quint32 hi;

    SegmentWalk(quint32 luma, quint32 colour)
        : color(fold(FnvBasis, colour)), edge(FnvBasis), lo(luma), hi(luma)
    {
    }

    // Sample k (k >= 1) of the segment, at column offset 2 k. edgeMask is all ones when the
    // luma changed by more than 60 since sample k - 1.
    void step(int k, quint32 luma, quint32 edgeMask, quint32 colour)
    {
        lo = std::min(lo, luma);
        hi = std::max(hi, luma);
        const quint64 mask = quint64(qint64(qint32(edgeMask))); // 0 or all ones
        // Folding v means (edge ^ v) * prime; folding nothing is (edge ^ 0) * 1.
        edge = (edge ^ (quint64(2 * k) & mask)) * (1 + (mask & (FnvPrime - 1)));
        color = fold(color, colour);
    }

    bool informative() const { return hi - lo > 40; }
};

// The segment fingerprints of rows of one width: every second column of each segment is
// sampled; luma, reduced colour and sharp luma steps are computed four samples at a time,
// then the hash chains of two segments are walked side by side.
class SegmentSampler {
public:
    static constexpr int K = StitchFrame::K;

    explicit SegmentSampler(int width)
    {
        for (int j = 0; j < K; ++j) {
            m_first[j] = int(m_columns.size());
            const SegmentSpan span = segmentSpan(width, j);
            for (int x = span.start; x < span.end; x += 2)
                m_columns.push_back(x);
        }
        m_first[K] = int(m_columns.size());
        while (m_columns.size() % 4) // padding, never part of a segment
            m_columns.push_back(0);
        // Spare entries in front, so that every sample has a predecessor to compare with
        // (the first sample of a segment ignores its comparison).
        m_luma.resize(m_columns.size() + 4);
        m_steps.resize(m_columns.size());
        m_colour.resize(m_columns.size());
    }

    // Writes the K entries of one row.
    void sample(const quint32 *row, quint64 *color, quint64 *edge, quint8 *info)
    {
        quint32 *luma = m_luma.data() + 4;
        const size_t n = m_columns.size();
        for (size_t i = 0; i < n; i += 4) {
            const int *c = m_columns.data() + i;
            const u32x4 p = {row[c[0]], row[c[1]], row[c[2]], row[c[3]]};
            const u32x4 weighted =
                30 * ((p >> 16) & 0xff) + 59 * ((p >> 8) & 0xff) + 11 * (p & 0xff);
            store4(luma + i, (weighted * By100Factor) >> By100Shift);
            store4(m_colour.data() + i,
                   ((p >> 9) & 0x7c00) | ((p >> 6) & 0x3e0) | ((p >> 3) & 0x1f));
        }
        for (size_t i = 0; i < n; i += 4) {
            const i32x4 change = i32x4(load4(luma + i)) - i32x4(load4(luma + i - 1));
            store4(m_steps.data() + i, u32x4((change > 60) | (change < -60)));
        }
        for (int j = 0; j < K; j += 2)
            walkPair(j, color, edge, info);
    }

private:
    void walkPair(int j, quint64 *color, quint64 *edge, quint8 *info) const
    {
        const int a0 = m_first[j], n0 = m_first[j + 1] - a0;
        const int a1 = m_first[j + 1], n1 = m_first[j + 2] - a1;
        const quint32 *luma = m_luma.data() + 4;
        if (n0 == 0 || n1 == 0) { // below 16 pixels wide some segments are empty
            walkOne(j, color, edge, info);
            walkOne(j + 1, color, edge, info);
            return;
        }
        SegmentWalk w0(luma[a0], m_colour[size_t(a0)]);
        SegmentWalk w1(luma[a1], m_colour[size_t(a1)]);
        const int both = std::min(n0, n1);
        for (int k = 1; k < both; ++k) {
            w0.step(k, luma[a0 + k], m_steps[size_t(a0 + k)], m_colour[size_t(a0 + k)]);
            w1.step(k, luma[a1 + k], m_steps[size_t(a1 + k)], m_colour[size_t(a1 + k)]);
        }
        for (int k = both; k < n0; ++k)
            w0.step(k, luma[a0 + k], m_steps[size_t(a0 + k)], m_colour[size_t(a0 + k)]);
        for (int k = both; k < n1; ++k)
            w1.step(k, luma[a1 + k], m_steps[size_t(a1 + k)], m_colour[size_t(a1 + k)]);
        store(j, w0, color, edge, info);
        store(j + 1, w1, color, edge, info);
    }

    void walkOne(int j, quint64 *color, quint64 *edge, quint8 *info) const
    {
        const int a = m_first[j];
        const int length = m_first[j + 1] - a;
        if (length == 0) { // an empty segment keeps the offset basis and no contrast
            color[j] = FnvBasis;
            edge[j] = FnvBasis;
            info[j] = 0;
            return;
        }
        const quint32 *luma = m_luma.data() + 4;
        SegmentWalk walk(luma[a], m_colour[size_t(a)]);
        for (int k = 1; k < length; ++k)
            walk.step(k, luma[a + k], m_steps[size_t(a + k)], m_colour[size_t(a + k)]);
        store(j, walk, color, edge, info);
    }

    static void store(int j, const SegmentWalk &walk, quint64 *color, quint64 *edge, quint8 *info)
    {
        color[j] = walk.color;
        edge[j] = walk.edge;
        info[j] = walk.informative() ? 1 : 0;
    }

    std::vector<int> m_columns;
    int m_first[K + 1] = {};
    std::vector<quint32> m_luma;  // four spare entries in front
    std::vector<quint32> m_steps; // all ones where the luma jumped by more than 60
    std::vector<quint32> m_colour;
};

void allocateSegments(StitchFrame &frame)
{
    const size_t cells = size_t(frame.height) * StitchFrame::K;
    frame.segColor.assign(cells, FnvBasis);
    frame.segEdge.assign(cells, FnvBasis);
    frame.segInfo.assign(cells, 0);
}

// Analyses rows y to y + count - 1 (at most four).
void analyseGroup(StitchFrame &frame, int y, int count, RowHasher &hasher, SegmentSampler &sampler)
{
    const quint32 *rows[RowHasher::Rows];
    for (int i = 0; i < count; ++i)
        rows[i] = frame.row(y + i);
    hasher.hash(rows, count, frame.hashes.data() + y);
    for (int i = 0; i < count; ++i) {
        frame.informative[size_t(y + i)] = rowIsInformative(rows[i], frame.width) ? 1 : 0;
        const size_t at = size_t(y + i) * StitchFrame::K;
        sampler.sample(rows[i], frame.segColor.data() + at, frame.segEdge.data() + at,
                       frame.segInfo.data() + at);
    }
}

} // namespace

SegmentSpan segmentSpan(int width, int j)
{
    const int sw = width < StitchFrame::K ? 1 : width / StitchFrame::K;
    const int start = j * sw;
    const int end = j == StitchFrame::K - 1 ? width : std::min(start + sw, width);
    return {start, std::max(start, end)};
}

void computeSegments(StitchFrame &frame)
{
    allocateSegments(frame);
    // A frame put together by hand may not hold the pixels it claims: leave it without
    // contrast rather than read past them.
    if (frame.width <= 0 || frame.pixels.format() != QImage::Format_RGB32 ||
        frame.pixels.width() != frame.width || frame.pixels.height() != frame.height)
        return;
    SegmentSampler sampler(frame.width);
    for (int y = 0; y < frame.height; ++y) {
        const size_t at = size_t(y) * StitchFrame::K;
        sampler.sample(frame.row(y), frame.segColor.data() + at, frame.segEdge.data() + at,
                       frame.segInfo.data() + at);
    }
}

StitchFrame columnsOf(const StitchFrame &frame, int start, int end)
{
    StitchFrame part;
    start = std::clamp(start, 0, frame.width);
    end = std::clamp(end, start, frame.width);
    part.width = end - start;
    part.height = frame.height;
    part.pixels = frame.pixels.copy(start, 0, part.width, part.height);
    if (part.width == 0 || part.pixels.isNull()) {
        part.width = 0;
        return part;
    }
    part.hashes.assign(size_t(part.height), FnvBasis);
    part.informative.assign(size_t(part.height), 0);
    for (int y = 0; y < part.height; ++y) {
        const quint32 *row = part.row(y);
        // Four chains side by side: one multiplication a pixel, and no chain waits on another.
        quint64 h[4] = {FnvBasis, FnvBasis ^ 1, FnvBasis ^ 2, FnvBasis ^ 3};
        int x = 0;
        for (; x + 4 <= part.width; x += 4) {
            for (int i = 0; i < 4; ++i)
                h[i] = fold(h[i], row[x + i] & 0xfcfcfcu);
        }
        for (; x < part.width; ++x)
            h[0] = fold(h[0], row[x] & 0xfcfcfcu);
        part.hashes[size_t(y)] = fold(fold(fold(h[0], h[1]), h[2]), h[3]);
        part.informative[size_t(y)] = rowIsInformative(row, part.width) ? 1 : 0;
    }
    return part;
}

std::optional<StitchFrame> makeFrame(const QImage &image, const QColorSpace &colorSpace)
{
    QImage pixels = opaqueRgb32(image, colorSpace);
    if (pixels.isNull())
        return std::nullopt;
    StitchFrame frame;
    frame.width = pixels.width();
    frame.height = pixels.height();
    frame.pixels = std::move(pixels);
    // One pass: each group of rows is hashed, tested and sampled while it is in the cache.
    frame.hashes.assign(size_t(frame.height), FnvBasis);
    frame.informative.assign(size_t(frame.height), 0);
    allocateSegments(frame);
    RowHasher hasher(frame.width);
    SegmentSampler sampler(frame.width);
    for (int y = 0; y < frame.height; y += RowHasher::Rows)
        analyseGroup(frame, y, std::min(RowHasher::Rows, frame.height - y), hasher, sampler);
    return frame;
}

} // namespace vistrel::stitch
