#include "gfx/Pixels.h"

#include "gfx/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace vistrel::gfx {

namespace {

// The inner loops run over blocks of this many values with a fixed count, which the
// compiler turns into vector code.
constexpr int lanes = 16;

int roundUpToLanes(int n)
{
    return (n + lanes - 1) / lanes * lanes;
}

// The rounded mean of a box of `window` values, (sum + window / 2) / window. Multiplying by
// the reciprocal in single precision gives exactly that while the box holds fewer than 4096
// values: the mean is at most 255, so the product's rounding error stays far below the
// distance 1 / (2 window) that adding half a value keeps from the next whole number. It
// vectorises, unlike a division. Wider boxes divide.
struct ScaledMean {
    float scale;
    float bias;
    uchar operator()(int sum) const { return uchar(float(sum) * scale + bias); }
};

struct DividedMean {
    int window;
    int half;
    uchar operator()(int sum) const { return uchar((sum + half) / window); }
};

template <typename Pass> void withMean(int radius, const Pass &pass)
{
    const int window = 2 * radius + 1;
    if (window < 4096) {
        const float scale = 1.0f / float(window);
        pass(ScaledMean{scale, (float(window / 2) + 0.5f) * scale});
    } else {
        pass(DividedMean{window, window / 2});
    }
}

// The means of a block of boxes whose sums are high − low. Separate arguments that do not
// overlap let the compiler work on the whole block at once.
template <typename Mean>
inline void meanBlock(const int *__restrict high, const int *__restrict low, uchar *__restrict out,
                      const Mean mean)
{
    for (int k = 0; k < lanes; ++k)
        out[k] = mean(high[k] - low[k]);
}

// Emits the means of a block of running column sums and moves the sums one row on.
template <typename Mean>
inline void columnBlock(int *__restrict sums, const uchar *__restrict add,
                        const uchar *__restrict drop, uchar *__restrict out, const Mean mean)
{
    for (int k = 0; k < lanes; ++k) {
        const int v = sums[k];
        out[k] = mean(v);
        sums[k] = v + add[k] - drop[k];
    }
}

// One box pass of radius r along a row, for the values [from, to). `in` must be readable
// from from − r to to + r − 1; beyond the row's ends it holds zeros, so shapes fade out at
// the border instead of smearing. Running sums (in `prefix`, to − from + 2r + 1 of them)
// turn every box into one subtraction.
template <typename Mean>
void boxRow(const uchar *in, uchar *out, int from, int to, int r, const Mean mean, int *prefix)
{
    const uchar *first = in + from - r;
    const int span = to - from + 2 * r;
    int sum = 0;
    prefix[0] = 0;
    for (int j = 0; j < span; ++j) {
        sum += first[j];
        prefix[j + 1] = sum;
    }
    // Value from + k sums the inputs first[k] to first[k + 2r].
    const int n = to - from;
    const int *high = prefix + 2 * r + 1;
    out += from;
    int k = 0;
    for (; k + lanes <= n; k += lanes)
        meanBlock(high + k, prefix + k, out + k, mean);
    for (; k < n; ++k)
        out[k] = mean(high[k] - prefix[k]);
}

// The same pass down the columns of a strip `count` values wide (a multiple of lanes), for
// the rows [from, to) of `rows`, row by row so that memory is read in the order it lies;
// rows beyond the ends read from `zeros`. `sums` has room for `count` values.
template <typename Mean>
void boxColumns(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int count,
                int rows, int from, int to, int r, const Mean mean, const uchar *zeros, int *sums)
{
    std::fill(sums, sums + count, 0);
    for (int y = std::max(from - r, 0); y <= std::min(from + r, rows - 1); ++y) {
        const uchar *row = in + y * inStride;
        for (int x = 0; x < count; ++x)
            sums[x] += row[x];
    }
    for (int y = from; y < to; ++y) {
        const uchar *add = y + r + 1 < rows ? in + (y + r + 1) * inStride : zeros;
        const uchar *drop = y - r >= 0 ? in + (y - r) * inStride : zeros;
        uchar *o = out + y * outStride;
        for (int x = 0; x < count; x += lanes)
            columnBlock(sums + x, add + x, drop + x, o + x, mean);
    }
}

// Runs the three passes of a line of n values so that the last one yields [from, to):
// pass(i, lo, hi) computes pass i over [lo, hi). Each earlier pass covers what the later
// ones read, and no more; what lies beyond the line's ends stays zero.
template <typename Pass>
void cascade(int n, int from, int to, const std::array<int, 3> &radii, const Pass &pass)
{
    const int r1 = radii[1];
    const int r2 = radii[2];
    pass(0, std::max(from - r1 - r2, 0), std::min(to + r1 + r2, n));
    pass(1, std::max(from - r2, 0), std::min(to + r2, n));
    pass(2, from, to);
}

// Splits a line of n items into the stretches that need blurring, compute(from, to), and
// those deep inside a run of equal items, plateau(from, to, item), whose blur is that item
// itself: every box there averages equal values. `runEnd(i)` is where the run of items
// equal to item i ends. Solid shapes are mostly plateau, so this spares most of the work.
template <typename RunEnd, typename Compute, typename Plateau>
void splitAtPlateaus(int n, int reach, const RunEnd &runEnd, const Compute &compute,
                     const Plateau &plateau)
{
    // Shorter runs spare too little to repay the extra start of the passes after them.
    const int worthwhile = 4 * reach + 64;
    int done = 0;
    for (int i = 0; i < n;) {
        const int end = runEnd(i);
        if (end - i >= worthwhile) {
            if (done < i + reach)
                compute(done, i + reach);
            plateau(i + reach, end - reach, i);
            done = end - reach;
        }
        i = end;
    }
    if (done < n)
        compute(done, n);
}

// Where the run of bytes equal to line[i] ends, looking eight at a time.
int byteRunEnd(const uchar *line, int n, int i)
{
    const uchar v = line[i];
    const quint64 eight = 0x0101010101010101ull * v;
    int j = i + 1;
    for (; j + 8 <= n; j += 8) {
        quint64 word;
        std::memcpy(&word, line + j, 8);
        if (word != eight)
            break;
    }
    while (j < n && line[j] == v)
        ++j;
    return j;
}

// Columns blurred together in the vertical passes: their working copies stay in the
// cache while the passes run down them.
constexpr int stripWidth = 128;

// Blurs a plane of width × height values with three box passes along the rows, then three
// down the columns (box filters commute, so this is the same filter as alternating them,
// apart from rounding). `load(y, row)` fills `row` with the `width` values of row y;
// `store(y, x, values, n)` takes n blurred values of row y from column x on. Both may be
// called from several threads at once for different rows.
template <typename Load, typename Store>
void blurRows(int width, int height, qreal sigma, const Load &load, const Store &store)
{
    if (width <= 0 || height <= 0)
        return;
    const bool blur = sigma >= 0.3;
    const std::array<int, 3> radii = gaussianBoxRadii(sigma);
    const int reach = radii[0] + radii[1] + radii[2];
    const qint64 passes = blur ? 4 : 1;
    // Rows padded to whole blocks of lanes, the padding kept zero, so the column passes
    // need no partial blocks.
    const int planeStride = roundUpToLanes(width);
    std::vector<uchar> plane(size_t(planeStride) * size_t(height));

    // Working rows have room for the zeros beyond both ends.
    const int margin = std::max({radii[0], radii[1], radii[2]}) + 1;
    const size_t padded = size_t(width) + 2 * size_t(margin);
    forRanges(height, qint64(width) * passes, [&](int begin, int end) {
        std::vector<uchar> buffers(blur ? 4 * padded : 0);
        std::vector<int> prefix(blur ? padded + 1 : 0);
        uchar *input = buffers.data() + margin;
        uchar *previous = input + padded;
        const std::array<uchar *, 2> stage = {previous + padded, previous + 2 * padded};
        const uchar *done = nullptr; // the last row blurred here
        for (int y = begin; y < end; ++y) {
            uchar *row = plane.data() + size_t(y) * size_t(planeStride);
            if (!blur) {
                load(y, row);
                continue;
            }
            load(y, input);
            // Inside a shape many rows are alike; a row equal to the one before has its blur.
            if (done && std::memcmp(input, previous, size_t(width)) == 0) {
                std::memcpy(row, done, size_t(width));
                continue;
            }
            const auto compute = [&](int from, int to) {
                cascade(width, from, to, radii, [&](int pass, int lo, int hi) {
                    const uchar *in = pass == 0 ? input : stage[size_t(pass - 1)];
                    uchar *out = pass == 2 ? row : stage[size_t(pass)];
                    withMean(radii[size_t(pass)], [&](const auto &mean) {
                        boxRow(in, out, lo, hi, radii[size_t(pass)], mean, prefix.data());
                    });
                });
            };
            splitAtPlateaus(
                width, reach, [&](int i) { return byteRunEnd(input, width, i); }, compute,
                [&](int from, int to, int item) {
                    std::memset(row + from, input[item], to - from);
                });
            std::swap(input, previous);
            done = row;
        }
    });

    const int strips = (width + stripWidth - 1) / stripWidth;
    forRanges(strips, qint64(stripWidth) * height * passes, [&](int begin, int end) {
        const size_t size = size_t(std::min(planeStride, stripWidth)) * size_t(height);
        std::vector<uchar> a(blur ? size : 0);
        std::vector<uchar> b(blur ? size : 0);
        std::vector<int> sums(static_cast<size_t>(stripWidth));
        const std::vector<uchar> zeros(static_cast<size_t>(stripWidth));
        for (int s = begin; s < end; ++s) {
            const int x0 = s * stripWidth;
            const int n = std::min(stripWidth, width - x0);
            const int count = roundUpToLanes(n);
            const uchar *column = plane.data() + x0;
            const auto rowAt = [&](int y) { return column + size_t(y) * size_t(planeStride); };
            if (!blur) {
                for (int y = 0; y < height; ++y)
                    store(y, x0, rowAt(y), n);
                continue;
            }
            const std::array<const uchar *, 3> from = {column, a.data(), b.data()};
            const std::array<qsizetype, 3> fromStride = {planeStride, count, count};
            const std::array<uchar *, 3> to = {a.data(), b.data(), a.data()};
            const auto compute = [&](int first, int last) {
                cascade(height, first, last, radii, [&](int pass, int lo, int hi) {
                    const auto p = size_t(pass);
                    withMean(radii[p], [&](const auto &mean) {
                        boxColumns(from[p], fromStride[p], to[p], count, count, height, lo, hi,
                                   radii[p], mean, zeros.data(), sums.data());
                    });
                });
                for (int y = first; y < last; ++y)
                    store(y, x0, a.data() + size_t(y) * size_t(count), n);
            };
            const auto runEnd = [&](int i) {
                int j = i + 1;
                while (j < height && std::memcmp(rowAt(j), rowAt(i), size_t(n)) == 0)
                    ++j;
                return j;
            };
            splitAtPlateaus(height, reach, runEnd, compute, [&](int first, int last, int item) {
                for (int y = first; y < last; ++y)
                    store(y, x0, rowAt(item), n);
            });
        }
    });
}

} // namespace

std::array<int, 3> gaussianBoxRadii(qreal sigma)
{
    if (!(sigma >= 0.3))
        return {0, 0, 0};
    // Widths of three box filters whose succession approximates a Gaussian (the usual
    // "boxes for Gauss" construction).
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m =
        (12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4);
    const int small = int(std::round(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[size_t(i)] = ((i < small ? lower : upper) - 1) / 2;
    return radii;
}

void blurPlane(uchar *plane, int width, int height, qsizetype stride, qreal sigma)
{
    if (sigma < 0.3 || width <= 0 || height <= 0)
        return;
    blurRows(
        width, height, sigma,
        [&](int y, uchar *row) {
            const uchar *from = plane + y * stride;
            std::copy(from, from + width, row);
        },
        [&](int y, int x, const uchar *values, int n) {
            std::copy(values, values + n, plane + y * stride + x);
        });
}

QImage shadowImage(const QImage &shape, qreal sigma, const QColor &color)
{
    // An alpha-only shape is read as it is; anything else as premultiplied ARGB.
    const bool alphaOnly = shape.format() == QImage::Format_Alpha8;
    const QImage src =
        alphaOnly ? shape : shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width();
    const int h = src.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.setDevicePixelRatio(shape.devicePixelRatio());

    // Every blurred alpha maps to one tinted pixel.
    const QColor c = color.toRgb();
    const int ca = c.alpha();
    std::array<QRgb, 256> tint{};
    for (int v = 0; v < 256; ++v) {
        const int a = v * ca / 255;
        tint[size_t(v)] = qRgba(c.red() * a / 255, c.green() * a / 255, c.blue() * a / 255, a);
    }

    // Rows are addressed from the bases taken here: scanLine() on a shared image is not
    // safe from several threads.
    const uchar *srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar *outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    blurRows(
        w, h, sigma,
        [&](int y, uchar *row) {
            if (alphaOnly) {
                std::memcpy(row, srcBits + y * srcStride, size_t(w));
                return;
            }
            const auto *from = reinterpret_cast<const QRgb *>(srcBits + y * srcStride);
            for (int x = 0; x < w; ++x)
                row[x] = uchar(qAlpha(from[x]));
        },
        [&](int y, int x, const uchar *values, int n) {
            auto *to = reinterpret_cast<QRgb *>(outBits + y * outStride) + x;
            for (int i = 0; i < n; ++i)
                to[i] = tint[values[i]];
        });
    return out;
}

bool shadowBehind(QImage &image, QPointF shift, qreal blur, const QColor &color)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QColor c = color.toRgb();
    const qreal sigma = std::clamp(blur / 2, qreal(0), qreal(256));
    if (c.alpha() == 0 || !std::isfinite(sigma) || !(std::abs(shift.x()) < 1e7) ||
        !(std::abs(shift.y()) < 1e7))
        return true;
    const int w = image.width();
    const int h = image.height();
    // Blocks of f × f pixels; the mask reaches as far beyond the image as the blur spreads.
    const int f = std::clamp(int(sigma / 4), 1, 8);
    const int pad = int(std::ceil(3 * sigma)) + 2;
    const qint64 mw = (qint64(w) + 2 * pad + f - 1) / f;
    const qint64 mh = (qint64(h) + 2 * pad + f - 1) / f;
    if (mw > std::numeric_limits<int>::max() / 2 || mh > std::numeric_limits<int>::max() / 2)
        return false;
    std::vector<uchar> mask;
    try {
        mask.assign(size_t(mw) * size_t(mh), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Row bases taken once: scanLine() on a shared image is not safe from several threads.
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    forRanges(int(mh), mw * f * f, [&](int begin, int end) {
        std::vector<int> sums(static_cast<size_t>(mw));
        for (int j = begin; j < end; ++j) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = j * f - pad; y < (j + 1) * f - pad; ++y) {
                if (y < 0 || y >= h)
                    continue;
                const auto *row = reinterpret_cast<const QRgb *>(bits + y * stride);
                for (int x = 0; x < w; ++x)
                    sums[size_t((x + pad) / f)] += int(qAlpha(row[x]));
            }
            uchar *out = mask.data() + size_t(j) * size_t(mw);
            const int area = f * f;
            for (qint64 i = 0; i < mw; ++i)
                out[i] = uchar((sums[size_t(i)] + area / 2) / area);
        }
    });
    blurPlane(mask.data(), int(mw), int(mh), mw, sigma / f);

    // The blurred mask at a pixel position (pixel centres), 0 off the mask.
    const auto at = [&](qint64 i, qint64 j) -> int {
        if (i < 0 || j < 0 || i >= mw || j >= mh)
            return 0;
        return mask[size_t(j) * size_t(mw) + size_t(i)];
    };
    const qreal centre = (f - 1) / 2.0;
    const int ca = c.alpha();
    forRanges(h, w, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
            const qreal v = (y - shift.y() + pad - centre) / f;
            const qint64 j0 = qint64(std::floor(v));
            const qreal fy = v - qreal(j0);
            for (int x = 0; x < w; ++x) {
                const int a = qAlpha(row[x]);
                if (a == 255)
                    continue;
                const qreal u = (x - shift.x() + pad - centre) / f;
                const qint64 i0 = qint64(std::floor(u));
                const qreal fx = u - qreal(i0);
                const qreal top = at(i0, j0) * (1 - fx) + at(i0 + 1, j0) * fx;
                const qreal bottom = at(i0, j0 + 1) * (1 - fx) + at(i0 + 1, j0 + 1) * fx;
                const int s = int(std::lround((top * (1 - fy) + bottom * fy) * ca / 255));
                if (s == 0)
                    continue;
                const QRgb shade =
                    qRgba(c.red() * s / 255, c.green() * s / 255, c.blue() * s / 255, s);
                // The image over its shadow (premultiplied source-over).
                const int keep = 255 - a;
                const QRgb p = row[x];
                row[x] =
                    qRgba(qRed(p) + (qRed(shade) * keep + 127) / 255,
                          qGreen(p) + (qGreen(shade) * keep + 127) / 255,
                          qBlue(p) + (qBlue(shade) * keep + 127) / 255, a + (s * keep + 127) / 255);
            }
        }
    });
    return true;
}

QImage pixellate(const QImage &source, int cell)
{
    cell = std::max(cell, 1);
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(source.devicePixelRatio());
    const int w = src.width();
    const int h = src.height();
    // Rows of cells are counted from the bottom edge; the top row may be partial.
    for (int bottom = h; bottom > 0; bottom -= cell) {
        const int top = std::max(0, bottom - cell);
        for (int left = 0; left < w; left += cell) {
            const int right = std::min(w, left + cell);
            quint64 sum[4] = {0, 0, 0, 0};
            for (int y = top; y < bottom; ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    sum[0] += qRed(row[x]);
                    sum[1] += qGreen(row[x]);
                    sum[2] += qBlue(row[x]);
                    sum[3] += qAlpha(row[x]);
                }
            }
            const quint64 n = quint64(bottom - top) * quint64(right - left);
            const QRgb mean = qRgba(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n),
                                    int((sum[2] + n / 2) / n), int((sum[3] + n / 2) / n));
            for (int y = top; y < bottom; ++y) {
                auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
                std::fill(row + left, row + right, mean);
            }
        }
    }
    return out;
}

} // namespace vistrel::gfx
