/*
 * Paints seeded pseudo-random pages, cuts scrolling frames out of them and compares images pixel
 * by pixel. A scene paints its page and two bars once in the constructor. Each frame and each
 * expected capture is then a slice of that same page put between the same bars by stack(), so a
 * stitched result can be checked exactly with samePixels().
 */
#include "PageFixture.h"

#include <QPainter>

#include <cstring>
#include <random>

namespace vistrel::test {

namespace {
// Lighter than any ink: the ink mask 0x7c keeps each channel of a glyph at 124 or below.
constexpr quint32 Paper = 0xfff8f8f4;
} // namespace

QImage makePage(int width, int height, unsigned seed, bool gaps)
{
    QImage page(width, height, QImage::Format_RGB32);
    if (page.isNull())
        return page;
    std::mt19937 rng(seed);
    int y = 0;
    while (y < height) {
        const int lineRows = 10 + int(rng() % 9);
        // Without gaps no number is drawn here, so one seed gives different pages with and without
        // them.
        const int gapRows = gaps ? 2 + int(rng() % 6) : 0;
        const quint32 ink = 0xff000000u | (rng() & 0x7c7c7cu);
        const int margin = 8 + int(rng() % 24);
        // At width 320 up to 106 columns are cut, so a line ends somewhere from 214 to 320.
        const int lineEnd = gaps ? width - int(rng() % (width / 3 + 1)) : width;
        for (int r = 0; r < lineRows && y < height; ++r, ++y) {
            auto *row = reinterpret_cast<quint32 *>(page.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = Paper;
            for (int x = margin; x + 3 <= lineEnd; x += 3) {
                // Drawn anew for each cell of each row, so rows differ even within one line of
                // glyphs.
                if (rng() % 3 == 0)
                    row[x] = row[x + 1] = row[x + 2] = ink;
            }
        }
        for (int r = 0; r < gapRows && y < height; ++r, ++y) {
            auto *row = reinterpret_cast<quint32 *>(page.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = Paper;
        }
    }
    return page;
}

ScrollingScene::ScrollingScene(const Window &window, int pageHeight, unsigned seed, bool gaps)
    : m_window(window), m_page(makePage(window.width, pageHeight, seed, gaps))
{
    // The bars are busy enough to be told apart from the page, and never scroll.
    m_header = makePage(window.width, window.header, seed + 1000);
    // Paper 0xf8f8f4 becomes 0x07070b: the header is dark, and its two low bits are set where the
    // page's are clear.
    m_header.invertPixels();
    m_footer = makePage(window.width, window.footer, seed + 2000);
    // A window without a footer gives a null image, which cannot be painted on; stack() gives it
    // no rows.
    if (!m_footer.isNull()) {
        QPainter painter(&m_footer);
        painter.fillRect(0, 0, window.width / 4, window.footer, QColor(0x30, 0x60, 0xa0));
    }
}

QImage ScrollingScene::frameAt(int offset) const
{
    // Offsets run from 0 to the page height less content(); beyond that, copy() fills the missing
    // rows with zero pixels instead of shortening the frame.
    return stack({m_header, m_page.copy(0, offset, m_window.width, m_window.content()), m_footer});
}

QImage ScrollingScene::expectedUpTo(int offset) const
{
    // With the default window, offset 50 takes 50 + 200 page rows, 290 with both bars.
    return stack(
        {m_header, m_page.copy(0, 0, m_window.width, offset + m_window.content()), m_footer});
}

QImage stack(const std::vector<QImage> &parts)
{
    int width = 0;
    int height = 0;
    for (const QImage &part : parts) {
        width = std::max(width, part.width());
        height += part.height();
    }
    QImage out(width, height, QImage::Format_RGB32);
    int y = 0;
    for (const QImage &part : parts) {
        // Gives every part four bytes a pixel, which the row copy below counts on.
        const QImage rgb = part.convertToFormat(QImage::Format_RGB32);
        for (int r = 0; r < rgb.height(); ++r, ++y)
            std::memcpy(out.scanLine(y), rgb.constScanLine(r), size_t(out.width()) * 4);
    }
    return out;
}

QImage naiveTranspose(const QImage &image)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage out(src.height(), src.width(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            out.setPixel(y, x, src.pixel(x, y));
    return out;
}

QImage withZeroFourthByte(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        // scanLine() detaches shared pixel data, so the caller's image keeps its fourth byte.
        auto *row = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] &= 0x00ffffffu;
    }
    return out;
}

::testing::AssertionResult samePixels(const QImage &actual, const QImage &expected, quint32 mask)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    // RGB32 is read as it stands, because converting it would set the fourth byte to 0xff and hide
    // its real value from a mask that includes it.
    const QImage a = actual.format() == QImage::Format_RGB32
                         ? actual
                         : actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.format() == QImage::Format_RGB32
                         ? expected
                         : expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *re = reinterpret_cast<const quint32 *>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // A mask of 0x00fcfcfc would take 0xf8 and 0xfb as equal, ignoring noise in the two
            // low bits.
            if ((ra[x] & mask) != (re[x] & mask))
                return ::testing::AssertionFailure()
                       << "first difference at x " << x << " y " << y << ": " << std::hex
                       << (ra[x] & mask) << " instead of " << (re[x] & mask);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace vistrel::test
