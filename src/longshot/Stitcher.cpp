#include "longshot/Stitcher.h"

#include "longshot/PixelMemory.h"
#include "longshot/SegmentComparison.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vistrel {

namespace {

constexpr int K = StitchFrame::K;

// The score as the log prints it: a percentage truncated toward zero.
QString percent(double score)
{
    return QString::number(static_cast<int>(score * 100.0));
}

bool isWellFormed(const StitchFrame &frame)
{
    const auto h = size_t(std::max(frame.height, 0));
    return frame.width > 0 && frame.height > 0 && frame.pixels.width() == frame.width &&
           frame.pixels.height() == frame.height && frame.pixels.format() == QImage::Format_RGB32 &&
           frame.hashes.size() == h && frame.informative.size() == h;
}

bool hasSegmentsFor(const StitchFrame &frame, int height)
{
    const size_t rows = size_t(std::max(height, 0));
    const size_t cells = rows * K;
    return frame.hashes.size() == rows && frame.informative.size() == rows &&
           frame.segColor.size() == cells && frame.segEdge.size() == cells &&
           frame.segInfo.size() == cells;
}

// Copies rows of Format_RGB32 pixels into dst transposed: source row r becomes column
// column + r of dst, source column x becomes row x. Works in small tiles so that both
// sides stay in the cache.
void transposeRows(const uchar *src, qsizetype srcStride, int rows, int width, QImage &dst,
                   int column)
{
    constexpr int Tile = 32;
    uchar *const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    for (int r0 = 0; r0 < rows; r0 += Tile) {
        const int r1 = std::min(r0 + Tile, rows);
        for (int x0 = 0; x0 < width; x0 += Tile) {
            const int x1 = std::min(x0 + Tile, width);
            for (int x = x0; x < x1; ++x) {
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
    int m_next = 0;
};

} // namespace

QString Stitcher::Result::name() const
{
    switch (kind) {
    case Kind::Appended:
        return QStringLiteral("appended(%1)").arg(rows);
    case Kind::First:
        return QStringLiteral("first");
    case Kind::Unchanged:
        return QStringLiteral("unchanged");
    case Kind::NoMatch:
        return QStringLiteral("noMatch");
    case Kind::Backward:
        return QStringLiteral("backward");
    case Kind::SizeChanged:
        return QStringLiteral("sizeChanged");
    }
    return {};
}

Stitcher::Stitcher(const QColorSpace &colorSpace)
    : m_colorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb))
{
}

std::optional<Stitcher::Frame> Stitcher::makeFrame(const QImage &image) const
{
    return stitch::makeFrame(image, m_colorSpace);
}

void Stitcher::computeSegments(Frame &frame)
{
    stitch::computeSegments(frame);
}

Stitcher::Result Stitcher::add(const QImage &image)
{
    std::optional<Frame> frame = makeFrame(image);
    if (!frame)
        return Result::noMatch();
    return addFrame(std::move(*frame));
}

Stitcher::Result Stitcher::addFrame(Frame frame)
{
    if (!isWellFormed(frame))
        return Result::noMatch();
    if (!m_last) {
        m_body = RowStore(qsizetype(frame.width) * 4);
        m_first = frame;
        m_last = std::move(frame);
        return Result::first();
    }
    const Frame &p = *m_last;
    if (frame.width != p.width || frame.height != p.height)
        return Result::sizeChanged();

    const int h = frame.height;
    int top = 0;
    while (top < h && frame.hashes[size_t(top)] == p.hashes[size_t(top)])
        ++top;
    if (top == h)
        return Result::unchanged();
    int bottom = 0;
    while (bottom < h - top &&
           frame.hashes[size_t(h - 1 - bottom)] == p.hashes[size_t(h - 1 - bottom)])
        ++bottom;
    const int n = h - top - bottom;

    if (n >= 7) {
        if (const std::optional<int> shift = exactShift(frame, p, top, n))
            return accept(std::move(frame), *shift, top, bottom, QString());
    }

    const Loose loose = looseMatch(frame, p);
    switch (loose.kind) {
    case Loose::Kind::Scrolled:
        return accept(std::move(frame), loose.shift, loose.top, loose.bottom,
                      QStringLiteral("（分段比对，吻合 %1%）").arg(percent(loose.score)));
    case Loose::Kind::Same:
        // The picture changed without scrolling (a caret, an animation): compare the
        // next frame with the newest picture.
        m_last = std::move(frame);
        m_lastDebug =
            QStringLiteral("内容没滚，只是画面变了（吻合 %1%）").arg(percent(loose.score));
        return Result::unchanged();
    case Loose::Kind::None:
        break;
    }

    // Did the user scroll back? Then the old frame shows, further down, what the new one
    // shows; the stitched content stays as it is either way.
    const Loose back = looseMatch(p, frame);
    if (back.kind == Loose::Kind::Scrolled && back.shift >= 8) {
        m_lastDebug =
            QStringLiteral("往回滚了 %1（吻合 %2%）").arg(back.shift).arg(percent(back.score));
        return Result::backward();
    }
    m_lastDebug = QStringLiteral("顶部不动 %1 底部不动 %2 没找到滚动距离 ").arg(top).arg(bottom) +
                  loose.reason;
    return Result::noMatch();
}

std::optional<int> Stitcher::exactShift(const Frame &f, const Frame &p, int top, int n)
{
    const quint64 *fh = f.hashes.data();
    const quint64 *ph = p.hashes.data();
    const quint8 *info = f.informative.data();
    const int d = n < 48 ? 4 : n / 12;
    std::optional<int> best;
    double bestRatio = 0;
    for (int s = 1; s <= n - d; ++s) {
        const int m = n - s;
        const int tolerance = m / 50 + 1;
        int mismatches = 0;
        int informative = 0;
        for (int y = top; y < top + m; ++y) {
            if (fh[y] != ph[y + s]) {
                if (++mismatches > tolerance)
                    break;
            } else if (info[y]) {
                ++informative;
            }
        }
        if (mismatches > tolerance || informative < 3)
            continue;
        const double ratio = double(mismatches) / double(m);
        // Among equal ratios the smaller shift wins.
        if (!best || ratio < bestRatio - 1e-9) {
            best = s;
            bestRatio = ratio;
        }
        if (mismatches == 0)
            return s;
    }
    return best;
}

Stitcher::Result Stitcher::accept(Frame &&frame, int shift, int top, int bottom,
                                  const QString &suffix)
{
    m_lastDebug =
        QStringLiteral("顶部不动 %1 底部不动 %2 滚动 %3").arg(top).arg(bottom).arg(shift) + suffix;
    if (m_footer == -1)
        m_footer = bottom;
    const int h = frame.height;
    const int f = std::min(h - 1, m_footer);
    const int end = h - f;
    const int start = std::max(end - shift, 0);
    m_body.append(frame.pixels.constScanLine(start), frame.pixels.bytesPerLine(), end - start);
    m_last = std::move(frame);
    return Result::appended(end - start);
}

Stitcher::Loose Stitcher::looseMatch(const Frame &a, const Frame &b)
{
    const int h = a.height;
    if (!hasSegmentsFor(a, h) || !hasSegmentsFor(b, h) || b.segColor.size() != a.segColor.size())
        return Loose::none(QString());

    const stitch::SegmentComparison segments(a, b);
    // Rows agree when at most one of their segments disagrees.
    const auto rowsMatch = [&](int y) { return segments.disagreements(y, y) <= 1; };

    int top = 0;
    while (top < h && rowsMatch(top))
        ++top;
    if (top == h)
        return Loose::same(1.0);
    int bottom = 0;
    while (bottom < h - top && rowsMatch(h - 1 - bottom))
        ++bottom;
    const int n = h - top - bottom;
    if (n < 13)
        return Loose::none(QStringLiteral("中间可比对的行太少"));

    const quint64 *ah = a.hashes.data(), *bh = b.hashes.data();
    const quint8 *aRowInfo = a.informative.data();
    struct Score {
        double score = 0;
        int counted = 0;
    };
    const auto score = [&](int s, int m) {
        int exact = 0;
        for (int k = 0; k < m; ++k) {
            const int ya = top + k;
            if (ah[ya] == bh[ya + s] && aRowInfo[ya])
                ++exact;
        }
        const stitch::SegmentComparison::Tally tally = segments.tally(top, s, m);
        if (tally.counted == 0)
            return Score{0, 0};
        const double segScore = double(tally.matched) / double(tally.counted);
        const double rowScore = double(exact) / double(m);
        return Score{std::max(segScore, (segScore + rowScore) / 2), tally.counted};
    };

    const double score0 = score(0, n).score;
    const int d = n < 48 ? 8 : n / 6;
    struct Candidate {
        int shift;
        double score;
    };
    std::vector<Candidate> candidates;
    for (int s = 1; s <= n - d; ++s) {
        const int m = n - s;
        const Score sc = score(s, m);
        const bool enough = m < 50 ? sc.counted >= 40 : sc.counted >= m * 16 / 20;
        if (!enough)
            continue;
        candidates.push_back({s, sc.score});
        if (sc.score > 0.995)
            break;
    }

    double best = 0;
    int bestShift = 0;
    bool haveBest = false;
    for (const Candidate &c : candidates) {
        if (!haveBest || c.score > best) {
            best = c.score;
            bestShift = c.shift;
            haveBest = true;
        }
    }
    double runner = 0;
    for (const Candidate &c : candidates) {
        if (std::abs(c.shift - bestShift) >= 4)
            runner = std::max(runner, c.score);
    }

    if (haveBest && best > score0 + 0.1 &&
        (best >= 0.7 || (best >= 0.2 && best >= 2 * runner && best >= runner + 0.12)))
        return Loose::scrolled(bestShift, top, bottom, best);
    if (score0 >= 0.6)
        return Loose::same(score0);
    return Loose::none(
        QStringLiteral("最好吻合 %1% 不动吻合 %2%").arg(percent(best), percent(score0)));
}

int Stitcher::totalHeight() const
{
    if (!m_first)
        return 0;
    if (m_footer < 0)
        return m_first->height;
    return m_first->height + m_body.rows();
}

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
    if (m_footer < 0)
        return m_first->pixels;
    const int firstHeight = m_first->height;
    const int f = std::min(firstHeight - 1, m_footer);
    QImage out = newImage(m_first->width, totalHeight());
    if (out.isNull())
        return {};
    RowWriter writer(out, false);
    writer.put(m_first->pixels, 0, firstHeight - f);
    m_body.forEachRun(0, m_body.rows(), [&](const uchar *rows, int count) {
        writer.put(rows, m_body.rowBytes(), count, m_first->width);
    });
    writer.put(m_last->pixels, m_last->height - f, m_last->height);
    return out;
}

QImage Stitcher::takeImage(bool transposed)
{
    if (!m_first)
        return {};
    if (m_footer < 0) {
        QImage out = transposed ? transpose(m_first->pixels, m_colorSpace) : m_first->pixels;
        if (!out.isNull())
            clear();
        return out;
    }
    const int width = m_first->width;
    const int total = totalHeight();
    QImage out = transposed ? newImage(total, width) : newImage(width, total);
    if (out.isNull())
        return {};
    const int firstHeight = m_first->height;
    const int f = std::min(firstHeight - 1, m_footer);
    RowWriter writer(out, transposed);
    writer.put(m_first->pixels, 0, firstHeight - f);
    m_first.reset();
    m_body.drain([&](const uchar *rows, int count) {
        writer.put(rows, qsizetype(width) * 4, count, width);
    });
    writer.put(m_last->pixels, m_last->height - f, m_last->height);
    clear();
    return out;
}

QImage Stitcher::tailImage(int maxRows) const
{
    if (!m_first)
        return {};
    const int firstHeight = m_first->height;
    const int c = firstHeight - (m_footer >= 0 ? std::min(firstHeight - 1, m_footer) : 0);
    const qint64 stitched = qint64(c) + m_body.rows();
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
    const qsizetype rowBytes =
        std::min(a.bytesPerLine(), (qsizetype(a.width()) * a.depth() + 7) / 8);
    int compared = 0;
    int identical = 0;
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
    out.setColorSpace(source.colorSpace());
    transposeRows(source.constBits(), source.bytesPerLine(), source.height(), source.width(), out,
                  0);
    return out;
}

void Stitcher::clear()
{
    m_first.reset();
    m_last.reset();
    m_body.clear();
    m_footer = -1;
    m_lastDebug.clear();
}

} // namespace vistrel
