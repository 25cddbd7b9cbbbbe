// The images a stitcher makes: the whole result, the preview's tail, and the two image
// operations the capture needs beside it (the settling test and the transposition).
#include "longshot/Stitcher.h"

#include "longshot/PixelMemory.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

// Copies rows of Format_RGB32 pixels into dst transposed: source row r becomes column
// column + r of dst, source column x becomes row x. Works in small tiles so that both
// sides stay in the cache.
void transposeRows(const uchar *src, qsizetype srcStride, int rows, int width, QImage &dst,
                   int column)
{
    // Nothing here checks bounds: dst must already have at least column + rows columns and width
    // rows.
    constexpr int Tile = 32;
    uchar *const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    for (int r0 = 0; r0 < rows; r0 += Tile) {
        const int r1 = std::min(r0 + Tile, rows);
        for (int x0 = 0; x0 < width; x0 += Tile) {
            const int x1 = std::min(x0 + Tile, width);
            for (int x = x0; x < x1; ++x) {
                // With column 100, the pixel at x = 5 of source row 3 lands at pixel 103 of output
                // row 5.
                auto *out = reinterpret_cast<quint32 *>(dstBits + x * dstStride) + column;
                for (int r = r0; r < r1; ++r)
                    out[r] = reinterpret_cast<const quint32 *>(src + r * srcStride)[x];
            }
        }
    }
}

// Fills an image row by row (or column by column when transposed) from runs of rows.
class RowWriter {
public:
    RowWriter(QImage &out, bool transposed) : m_out(out), m_transposed(transposed) {}

    void put(const uchar *rows, qsizetype stride, int count, int width)
    {
        if (count <= 0)
            return;
        if (m_transposed) {
            transposeRows(rows, stride, count, width, m_out, m_next);
        } else {
            // Only the pixels of each row are copied, because the source and the image may have
            // different strides.
            const qsizetype bytes = qsizetype(width) * 4;
            uchar *dst = m_out.bits() + qsizetype(m_next) * m_out.bytesPerLine();
            for (int i = 0; i < count; ++i)
                std::memcpy(dst + i * m_out.bytesPerLine(), rows + i * stride, size_t(bytes));
        }
        m_next += count;
    }

    void put(const QImage &image, int from, int to)
    {
        if (from < to)
            put(image.constScanLine(from), image.bytesPerLine(), to - from, image.width());
    }

private:
    QImage &m_out;
    bool m_transposed;
    // Rows taken so far, which is also the next free row of the image, or the next free column
    // when transposed. The order of the put calls is therefore the order in the result, and their
    // counts must add up to the image's size.
    int m_next = 0;
};

} // namespace

QImage Stitcher::newImage(int width, int height) const
{
    QImage image = stitch::mappedImage(width, height);
    if (!image.isNull())
        image.setColorSpace(m_colorSpace);
    return image;
}

QImage Stitcher::makeImage() const
{
    if (!m_first)
        return {};
    // The footer stays negative until accept places a second frame, so up to then the first frame
    // is the whole result.
    if (m_footer < 0)
        return m_first->pixels;
    const int firstHeight = m_first->height;
    // The clamp keeps at least one row of the first frame. The parts add up to totalHeight(): a
    // first frame of 800 rows with a footer of 50 and 300 body rows gives 750 + 300 + 50 = 1100.
    const int f = std::min(firstHeight - 1, m_footer);
    QImage out = newImage(m_first->width, totalHeight());
    if (out.isNull())
        return {};
    RowWriter writer(out, false);
    writer.put(m_first->pixels, 0, firstHeight - f);
    m_body.forEachRun(0, m_body.rows(), [&](const uchar *rows, int count) {
        writer.put(rows, m_body.rowBytes(), count, m_first->width);
    });
    // The footer comes from the newest frame and closes the image. addFrame turns away frames of
    // another size, so f fits this frame too.
    writer.put(m_last->pixels, m_last->height - f, m_last->height);
    return out;
}

QImage Stitcher::takeImage(bool transposed)
{
    if (!m_first)
        return {};
    if (m_footer < 0) {
        QImage out = transposed ? transpose(m_first->pixels, m_colorSpace) : m_first->pixels;
        // When the transposition fails the stitcher keeps its content, as it does below when no
        // image can be made.
        if (!out.isNull())
            clear();
        return out;
    }
    // Width and total are read now because m_first is dropped before the body is written, and
    // totalHeight() is 0 without it.
    const int width = m_first->width;
    const int total = totalHeight();
    QImage out = transposed ? newImage(total, width) : newImage(width, total);
    if (out.isNull())
        return {};
    const int firstHeight = m_first->height;
    const int f = std::min(firstHeight - 1, m_footer);
    RowWriter writer(out, transposed);
    writer.put(m_first->pixels, 0, firstHeight - f);
    // The first frame is no longer needed once its rows are written; letting go of it here means
    // it need not be held while the body is drained.
    m_first.reset();
    m_body.drain([&](const uchar *rows, int count) {
        writer.put(rows, qsizetype(width) * 4, count, width);
    });
    writer.put(m_last->pixels, m_last->height - f, m_last->height);
    clear();
    return out;
}

// Returns the last maxRows rows above the footer, or fewer when less is stitched. The footer
// itself is left out.
QImage Stitcher::tailImage(int maxRows) const
{
    if (!m_first)
        return {};
    const int firstHeight = m_first->height;
    const int c = firstHeight - (m_footer >= 0 ? std::min(firstHeight - 1, m_footer) : 0);
    const qint64 stitched = qint64(c) + m_body.rows();
    // Row numbers count from the top of the stitched content. With c = 750, 300 body rows and
    // maxRows = 400, start is 650: 100 rows come from the first frame and bodyStart is 0. With 600
    // body rows start is 950, so fromFirst is 0 and bodyStart is 200.
    const qint64 start = std::max<qint64>(stitched - maxRows, 0);
    const int fromFirst = start < c ? c - int(start) : 0;
    const int bodyStart = int(std::clamp<qint64>(start - c, 0, m_body.rows()));
    const int rows = fromFirst + (m_body.rows() - bodyStart);
    if (rows <= 0)
        return {};
    QImage out = newImage(m_first->width, rows);
    if (out.isNull())
        return {};
    RowWriter writer(out, false);
    writer.put(m_first->pixels, c - fromFirst, c);
    m_body.forEachRun(bodyStart, m_body.rows(), [&](const uchar *data, int count) {
        writer.put(data, m_body.rowBytes(), count, m_first->width);
    });
    return out;
}

bool Stitcher::nearlySame(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.width() != b.width() || a.height() != b.height() ||
        a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine() || a.height() == 0)
        return false;
    // Bytes past the last pixel of a row are padding and must not decide the comparison.
    const qsizetype rowBytes =
        std::min(a.bytesPerLine(), (qsizetype(a.width()) * a.depth() + 7) / 8);
    int compared = 0;
    int identical = 0;
    // Every sixth row is sampled. Up to a height of 54 that is at most nine rows, and then a
    // single differing one is enough for false.
    for (int y = 0; y < a.height(); y += 6) {
        ++compared;
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(rowBytes)) == 0)
            ++identical;
    }
    // identical / compared >= 0.9, without rounding.
    return identical * 10 >= compared * 9;
}

QImage Stitcher::transpose(const QImage &image, const QColorSpace &colorSpace)
{
    const QImage source = stitch::opaqueRgb32(image, colorSpace);
    if (source.isNull())
        return {};
    QImage out = stitch::mappedImage(source.height(), source.width());
    if (out.isNull())
        return {};
    // transposeRows moves bare pixel words, so the colour space has to be carried over separately.
    out.setColorSpace(source.colorSpace());
    transposeRows(source.constBits(), source.bytesPerLine(), source.height(), source.width(), out,
                  0);
    return out;
}

} // namespace vistrel
