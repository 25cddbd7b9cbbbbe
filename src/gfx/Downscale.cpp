/*
 * Shrinks an image by separable area averaging. The weights of both axes are worked out once, then
 * shared read-only by the row ranges that forRanges hands out. Each output row is summed in floats
 * from the source rows it covers, then rounded to bytes, so ranges write to separate rows and need
 * no locking.
 */
#include "gfx/Downscale.h"

#include "gfx/Parallel.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vistrel::gfx {

namespace {

// What one axis of `to` pixels takes from an axis of `from` pixels: pixel i covers
// [i * from / to, (i + 1) * from / to) of the source, the source pixels first[i] to
// first[i] + count[i] - 1, with weights (summing to 1) from weights[at[i]] on.
struct AxisShares {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> at;
    std::vector<float> weights;
};

AxisShares axisShares(int from, int to)
{
    AxisShares shares;
    shares.first.reserve(size_t(to));
    shares.count.reserve(size_t(to));
    shares.at.reserve(size_t(to));
    // For 5 pixels to 2 the step is 2.5: pixel 0 takes source pixels 0 to 2 with weights 0.4, 0.4,
    // 0.2, and pixel 1 takes 2 to 4 with 0.2, 0.4, 0.4.
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min<double>(from, (i + 1) * step);
        const int first = std::min(from - 1, int(std::floor(begin)));
        // Floating-point rounding could push an edge past the axis; the clamp keeps at least one
        // source pixel and never reads beyond the last.
        const int last = std::clamp(int(std::ceil(end)), first + 1, from);
        shares.first.push_back(first);
        shares.count.push_back(last - first);
        shares.at.push_back(int(shares.weights.size()));
        for (int k = first; k < last; ++k) {
            const double covered = std::min<double>(k + 1, end) - std::max<double>(k, begin);
            shares.weights.push_back(float(std::max(covered, 0.0) / step));
        }
    }
    return shares;
}

} // namespace

QImage scaledDown(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    if (size == image.size())
        return image;
    const QImage::Format format = image.format();
    // The loops below step four bytes per pixel and average the bytes independently, which is
    // right for colour only when it is opaque or premultiplied.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
        size.width() > image.width() || size.height() > image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(size, format);
    if (out.isNull())
        return {};
    out.setColorSpace(image.colorSpace());
    out.setDevicePixelRatio(image.devicePixelRatio());
    const AxisShares xs = axisShares(image.width(), size.width());
    const AxisShares ys = axisShares(image.height(), size.height());
    const int width = size.width();
    const bool opaque = format == QImage::Format_RGB32;
    // Taken once here because the non-const bits() may detach, which must not happen inside the
    // workers.
    uchar *const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    // Source pixels read per output row, plus the row written: 4000 × 3000 to 400 × 300 gives
    // 40000 + 400.
    const qint64 perRow = qint64(image.width()) * image.height() / size.height() + width;
    forRanges(size.height(), perRow, [&](int begin, int end) {
        // One buffer per range, so no two threads add into the same sums.
        std::vector<float> sum(size_t(width) * 4);
        for (int y = begin; y < end; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int k = 0; k < ys.count[size_t(y)]; ++k) {
                const float wy = ys.weights[size_t(ys.at[size_t(y)] + k)];
                const uchar *row = image.constScanLine(ys.first[size_t(y)] + k);
                float *s = sum.data();
                for (int x = 0; x < width; ++x, s += 4) {
                    const uchar *p = row + qsizetype(xs.first[size_t(x)]) * 4;
                    const float *w = xs.weights.data() + xs.at[size_t(x)];
                    float c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                    for (int j = 0; j < xs.count[size_t(x)]; ++j, p += 4) {
                        c0 += w[j] * p[0];
                        c1 += w[j] * p[1];
                        c2 += w[j] * p[2];
                        c3 += w[j] * p[3];
                    }
                    s[0] += wy * c0;
                    s[1] += wy * c1;
                    s[2] += wy * c2;
                    s[3] += wy * c3;
                }
            }
            uchar *dst = outBits + qsizetype(y) * outStride;
            // Adding a half rounds to nearest; the clamp catches sums that float error lifts past
            // 255.
            for (size_t i = 0; i < sum.size(); ++i)
                dst[i] = uchar(std::clamp(int(sum[i] + 0.5f), 0, 255));
            // The fourth byte of Format_RGB32 carries no alpha, so its average is replaced with
            // 255.
            if (opaque) {
                auto *pixels = reinterpret_cast<quint32 *>(dst);
                for (int x = 0; x < width; ++x)
                    pixels[x] |= 0xff000000u;
            }
        }
    });
    return out;
}

} // namespace vistrel::gfx
