/*
 * Does the pixel arithmetic for cutting, mixing and combining masks. The compositing functions
 * convert to premultiplied ARGB32 and pass each pixel through mixPixel(); the mask functions
 * either walk scan lines or lend their pixels to OpenCV through view(), without a copy. Sizes are
 * not checked, so images and masks processed together must match; placed() and maximum() clip
 * their rectangles instead.
 */
#include "layers/LayerMasks.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace vistrel::LayerMasks {

namespace {

// Integer mix with rounding: a = 200, b = 100, m = 128 gives 38427 / 255 = 150. The ends are
// exact, m = 255 returning a and m = 0 returning b.
inline uint mix(uint a, uint b, uint m)
{
    return (a * m + b * (255 - m) + 127) / 255;
}

// Alpha is mixed with the same weight as the colours, so premultiplied input stays valid: no
// colour channel can exceed the resulting alpha.
inline QRgb mixPixel(QRgb top, QRgb bottom, uint m)
{
    return qRgba(int(mix(uint(qRed(top)), uint(qRed(bottom)), m)),
                 int(mix(uint(qGreen(top)), uint(qGreen(bottom)), m)),
                 int(mix(uint(qBlue(top)), uint(qBlue(bottom)), m)),
                 int(mix(uint(qAlpha(top)), uint(qAlpha(bottom)), m)));
}

cv::Mat view(const QImage &image)
{
    // Read-only views: the callers never write through them.
    return cv::Mat(image.height(), image.width(), CV_8U, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

cv::Mat view(QImage &image)
{
    // The non-const bits() detaches the image first, so other copies sharing its pixels stay
    // unchanged. The stride is passed because Qt pads rows to 4 bytes: a width of 5 takes 8. The
    // view is valid only while the image keeps this buffer.
    return cv::Mat(image.height(), image.width(), CV_8U, image.bits(),
                   size_t(image.bytesPerLine()));
}

} // namespace

QImage cutOut(const QImage &image, const QImage &mask)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const uchar *m = mask.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            row[x] = mixPixel(row[x], 0, m[x]);
    }
    return out;
}

QImage blend(const QImage &top, const QImage &bottom, const QImage &mask)
{
    const QImage upper = top.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out = bottom.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *over = reinterpret_cast<const QRgb *>(upper.constScanLine(y));
        const uchar *m = mask.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            row[x] = mixPixel(over[x], row[x], m[x]);
    }
    return out;
}

QImage blend(QColor top, const QImage &bottom, const QImage &mask)
{
    QImage out = bottom.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb color = top.rgba();
    // mixPixel() works on premultiplied values, so a translucent colour has to be converted before
    // it is mixed.
    const QRgb over = qPremultiply(color);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const uchar *m = mask.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            row[x] = mixPixel(over, row[x], m[x]);
    }
    return out;
}

QImage grow(const QImage &mask, int radius, double sigma)
{
    QImage out(mask.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return out;
    // The target already has the size and type dilate() produces, so OpenCV writes straight into
    // the image's buffer instead of allocating another.
    cv::Mat target = view(out);
    // Replicated borders: the mask goes on beyond the image, so an object at the edge
    // stays covered right up to it.
    const cv::Mat disc =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    cv::dilate(view(mask), target, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    // The empty kernel size makes OpenCV derive it from sigma.
    cv::GaussianBlur(target, target, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return out;
}

QImage placed(QSize size, const QImage &part, QPoint at)
{
    QImage out(size, QImage::Format_Grayscale8);
    out.fill(0);
    // Only the overlap is copied: a part placed at x = -3 starts at column 0 of the result and
    // reads its own column 3. Without an overlap the loops do not run and the mask stays black.
    const QRect area = QRect(at, part.size()) & out.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *in = part.constScanLine(y - at.y());
        uchar *row = out.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            row[x] = in[x - at.x()];
    }
    return out;
}

QImage without(const QImage &a, const QImage &b)
{
    QImage out(a.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        const uchar *pa = a.constScanLine(y);
        const uchar *pb = b.constScanLine(y);
        uchar *row = out.scanLine(y);
        // Where b is 255 nothing of a remains; a soft b only caps it: a = 200 and b = 100 give
        // min(200, 155) = 155.
        for (int x = 0; x < out.width(); ++x)
            row[x] = std::min<uchar>(pa[x], uchar(255 - pb[x]));
    }
    return out;
}

void unite(QImage &a, const QImage &b)
{
    cv::Mat target = view(a);
    cv::max(target, view(b), target);
}

int maximum(const QImage &mask, const QRect &rect)
{
    // Clipped first, since OpenCV rejects a region that reaches outside the matrix.
    const QRect area = rect & mask.rect();
    if (area.isEmpty())
        return 0;
    double best = 0;
    cv::minMaxLoc(view(mask)(cv::Rect(area.x(), area.y(), area.width(), area.height())), nullptr,
                  &best);
    return int(best);
}

} // namespace vistrel::LayerMasks
