#include "longshot/StitchFrame.h"

#include <algorithm>
#include <cstring>

namespace vistrel::stitch {

namespace {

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

// One row of the hash: R, G and B of every pixel with their two low bits dropped, folded
// byte by byte.
inline quint64 foldPixel(quint64 hash, quint32 p)
{
    hash = fold(hash, (p >> 18) & 0x3f);
    hash = fold(hash, (p >> 10) & 0x3f);
    return fold(hash, (p >> 2) & 0x3f);
}

bool rowIsInformative(const quint32 *row, int width)
{
    const quint32 first = row[0];
    const int r0 = red(first), g0 = green(first), b0 = blue(first);
    for (int x = 1; x < width; ++x) {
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
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    switch (source.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const quint32 *>(source.constScanLine(y));
            auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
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

void analyseRows(StitchFrame &frame)
{
    const int w = frame.width;
    const int h = frame.height;
    frame.hashes.assign(size_t(h), FnvBasis);
    frame.informative.assign(size_t(h), 0);
    // FNV-1a is one long chain of multiplications per row; hashing four rows side by side
    // lets the processor work on four independent chains at once.
    int y = 0;
    for (; y + 4 <= h; y += 4) {
        const quint32 *r0 = frame.row(y), *r1 = frame.row(y + 1);
        const quint32 *r2 = frame.row(y + 2), *r3 = frame.row(y + 3);
        quint64 h0 = FnvBasis, h1 = FnvBasis, h2 = FnvBasis, h3 = FnvBasis;
        for (int x = 0; x < w; ++x) {
            h0 = foldPixel(h0, r0[x]);
            h1 = foldPixel(h1, r1[x]);
            h2 = foldPixel(h2, r2[x]);
            h3 = foldPixel(h3, r3[x]);
        }
        frame.hashes[size_t(y)] = h0;
        frame.hashes[size_t(y + 1)] = h1;
        frame.hashes[size_t(y + 2)] = h2;
        frame.hashes[size_t(y + 3)] = h3;
    }
    for (; y < h; ++y) {
        const quint32 *r = frame.row(y);
        quint64 hash = FnvBasis;
        for (int x = 0; x < w; ++x)
            hash = foldPixel(hash, r[x]);
        frame.hashes[size_t(y)] = hash;
    }
    for (y = 0; y < h; ++y)
        frame.informative[size_t(y)] = rowIsInformative(frame.row(y), w) ? 1 : 0;
}

SegmentSpan segmentSpan(int width, int j)
{
    const int sw = width < StitchFrame::K ? 1 : width / StitchFrame::K;
    const int start = j * sw;
    const int end = j == StitchFrame::K - 1 ? width : std::min(start + sw, width);
    return {start, std::max(start, end)};
}

void computeSegments(StitchFrame &frame)
{
    constexpr int K = StitchFrame::K;
    const int w = frame.width;
    const int h = frame.height;
    frame.segColor.assign(size_t(h) * K, FnvBasis);
    frame.segEdge.assign(size_t(h) * K, FnvBasis);
    frame.segInfo.assign(size_t(h) * K, 0);
    SegmentSpan spans[K];
    for (int j = 0; j < K; ++j)
        spans[j] = segmentSpan(w, j);
    for (int y = 0; y < h; ++y) {
        const quint32 *row = frame.row(y);
        const size_t base = size_t(y) * K;
        for (int j = 0; j < K; ++j) {
            const int start = spans[j].start;
            const int end = spans[j].end;
            if (start >= end)
                continue;
            quint64 color = FnvBasis;
            quint64 edge = FnvBasis;
            int lo = 255, hi = 0, previous = 0;
            for (int x = start; x < end; x += 2) {
                const quint32 p = row[x];
                const int r = red(p), g = green(p), b = blue(p);
                const int luma = (30 * r + 59 * g + 11 * b) / 100;
                lo = std::min(lo, luma);
                hi = std::max(hi, luma);
                if (x > start && std::abs(luma - previous) > 60)
                    edge = fold(edge, quint64(x - start));
                color = fold(color, quint64((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
                previous = luma;
            }
            frame.segColor[base + size_t(j)] = color;
            frame.segEdge[base + size_t(j)] = edge;
            frame.segInfo[base + size_t(j)] = hi - lo > 40 ? 1 : 0;
        }
    }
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
    analyseRows(frame);
    computeSegments(frame);
    return frame;
}

} // namespace vistrel::stitch
