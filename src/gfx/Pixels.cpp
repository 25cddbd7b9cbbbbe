#include "gfx/Pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vistrel::gfx {

namespace {

// Widths of three box filters whose succession approximates a Gaussian (the usual
// "boxes for Gauss" construction).
std::array<int, 3> boxesForGauss(qreal sigma)
{
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m =
        (12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4);
    const int small = int(std::round(m));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < small ? lower : upper;
    return sizes;
}

// One box pass of radius r along a line of n values spaced `step` apart; values beyond the
// ends count as zero, so shapes fade out at the border instead of smearing.
void boxLine(const uchar *in, uchar *out, int n, qsizetype step, int r)
{
    if (r <= 0) {
        for (int i = 0; i < n; ++i)
            out[i * step] = in[i * step];
        return;
    }
    const int window = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i <= std::min(r, n - 1); ++i)
        sum += in[i * step];
    for (int i = 0; i < n; ++i) {
        out[i * step] = uchar((sum + window / 2) / window);
        const int add = i + r + 1;
        const int drop = i - r;
        if (add < n)
            sum += in[add * step];
        if (drop >= 0)
            sum -= in[drop * step];
    }
}

} // namespace

void blurPlane(uchar *plane, int width, int height, qsizetype stride, qreal sigma)
{
    if (sigma < 0.3 || width <= 0 || height <= 0)
        return;
    std::vector<uchar> scratch(size_t(std::max(width, height)));
    std::vector<uchar> line(size_t(std::max(width, height)));
    for (int box : boxesForGauss(sigma)) {
        const int r = (box - 1) / 2;
        for (int y = 0; y < height; ++y) {
            uchar *row = plane + y * stride;
            std::copy(row, row + width, line.begin());
            boxLine(line.data(), row, width, 1, r);
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                line[size_t(y)] = plane[y * stride + x];
            boxLine(line.data(), scratch.data(), height, 1, r);
            for (int y = 0; y < height; ++y)
                plane[y * stride + x] = scratch[size_t(y)];
        }
    }
}

QImage shadowImage(const QImage &shape, qreal sigma, const QColor &color)
{
    const QImage src = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width();
    const int h = src.height();
    std::vector<uchar> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = uchar(qAlpha(row[x]));
    }
    blurPlane(alpha.data(), w, h, w, sigma);

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(shape.devicePixelRatio());
    const QColor c = color.toRgb();
    const int ca = c.alpha();
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = alpha[size_t(y) * w + x] * ca / 255;
            row[x] = qRgba(c.red() * a / 255, c.green() * a / 255, c.blue() * a / 255, a);
        }
    }
    return out;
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
