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

// Scores this close to the best explain a frame about as well as the best.
constexpr double kAsGood = 0.08;
// Shifts at least this far apart are different explanations, not one peak.
constexpr int kApart = 4;
// The shortest repetition of content looked for, and the fewest rows it is seen over.
constexpr int kShortestPeriod = 8;
constexpr int kPeriodRows = 16;
// A loose match at least this good outweighs a wheel that says otherwise (the page may have
// ended, or keys may have scrolled too).
constexpr double kConvincing = 0.9;

// A shift at which the exact search finds the rows alike, with its share of unequal rows.
struct ExactCandidate {
    int shift;
    double ratio;
};

// Every shift from `from` to `to` at which the n rows of a below top match the rows of b
// that shift further down: at most one in fifty unequal (plus one), and at least
// `informativeRows` informative rows alike. Each shift is abandoned as soon as it has too many
// unequal rows.
std::vector<ExactCandidate> exactCandidates(const StitchFrame &a, const StitchFrame &b, int top,
                                            int n, int from, int to, int informativeRows = 3)
{
    const quint64 *ah = a.hashes.data();
    const quint64 *bh = b.hashes.data();
    const quint8 *info = a.informative.data();
    std::vector<ExactCandidate> found;
    for (int s = from; s <= to; ++s) {
        const int m = n - s;
        const int tolerance = m / 50 + 1;
        int mismatches = 0;
        int informative = 0;
        for (int y = top; y < top + m; ++y) {
            if (ah[y] != bh[y + s]) {
                if (++mismatches > tolerance)
                    break;
            } else if (info[y]) {
                ++informative;
            }
        }
        if (mismatches <= tolerance && informative >= informativeRows)
            found.push_back({s, double(mismatches) / double(m)});
    }
    return found;
}

// The fewest unequal rows; among equal shares the smaller shift.
const ExactCandidate *bestExact(const std::vector<ExactCandidate> &found)
{
    const ExactCandidate *best = nullptr;
    for (const ExactCandidate &c : found) {
        if (!best || c.ratio < best->ratio - 1e-9)
            best = &c;
    }
    return best;
}

// The tolerant score of row top + k of a against row top + s + k of b, k below m.
struct Score {
    double score = 0;
    int counted = 0;
};
Score looseScore(const stitch::SegmentComparison &segments, const StitchFrame &a,
                 const StitchFrame &b, int top, int s, int m)
{
    int exact = 0;
    for (int k = 0; k < m; ++k) {
        const int ya = top + k;
        if (a.hashes[size_t(ya)] == b.hashes[size_t(ya + s)] && a.informative[size_t(ya)])
            ++exact;
    }
    const stitch::SegmentComparison::Tally tally = segments.tally(top, s, m);
    if (tally.counted == 0)
        return {};
    const double segScore = double(tally.matched) / double(tally.counted);
    const double rowScore = double(exact) / double(m);
    return {std::max(segScore, (segScore + rowScore) / 2), tally.counted};
}

// Enough contrasting segment pairs for a shift over m rows to count.
bool enoughCounted(int counted, int m)
{
    return m < 50 ? counted >= 40 : counted >= m * 16 / 20;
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

// One shift of the tolerant search with its score.
struct Candidate {
    int shift;
    double score;
};

// The tolerant search with everything it scanned: the verdict, the still rows, the band
// between them, the longest shift tried and every candidate shift in order.
struct LooseScan {
    Stitcher::Loose verdict;
    int top = 0;
    int bottom = 0;
    int n = 0;
    int reach = 0;
    std::vector<Candidate> candidates;
};

LooseScan looseScan(const StitchFrame &a, const StitchFrame &b)
{
    using Loose = Stitcher::Loose;
    LooseScan scan;
    const int h = a.height;
    if (!hasSegmentsFor(a, h) || !hasSegmentsFor(b, h) || b.segColor.size() != a.segColor.size()) {
        scan.verdict = Loose::none(QString());
        return scan;
    }

    const stitch::SegmentComparison segments(a, b);
    // Rows agree when at most one of their segments disagrees.
    const auto rowsMatch = [&](int y) { return segments.disagreements(y, y) <= 1; };

    int top = 0;
    while (top < h && rowsMatch(top))
        ++top;
    if (top == h) {
        scan.verdict = Loose::same(1.0);
        return scan;
    }
    int bottom = 0;
    while (bottom < h - top && rowsMatch(h - 1 - bottom))
        ++bottom;
    const int n = h - top - bottom;
    scan.top = top;
    scan.bottom = bottom;
    scan.n = n;
    if (n < 13) {
        scan.verdict = Loose::none(QStringLiteral("中间可比对的行太少"));
        return scan;
    }

    const double score0 = looseScore(segments, a, b, top, 0, n).score;
    scan.reach = n - (n < 48 ? 8 : n / 6);
    // The verdict looks at the shifts up to the first nearly perfect one; the rest are
    // scanned too, for other shifts that would explain the frame as well.
    size_t decisive = 0;
    for (int s = 1; s <= scan.reach; ++s) {
        const int m = n - s;
        const Score sc = looseScore(segments, a, b, top, s, m);
        if (!enoughCounted(sc.counted, m))
            continue;
        scan.candidates.push_back({s, sc.score});
        if (decisive == 0 && sc.score > 0.995)
            decisive = scan.candidates.size();
    }
    if (decisive == 0)
        decisive = scan.candidates.size();

    double best = 0;
    int bestShift = 0;
    bool haveBest = false;
    for (size_t i = 0; i < decisive; ++i) {
        const Candidate &c = scan.candidates[i];
        if (!haveBest || c.score > best) {
            best = c.score;
            bestShift = c.shift;
            haveBest = true;
        }
    }
    double runner = 0;
    for (size_t i = 0; i < decisive; ++i) {
        const Candidate &c = scan.candidates[i];
        if (std::abs(c.shift - bestShift) >= 4)
            runner = std::max(runner, c.score);
    }

    if (haveBest && best > score0 + 0.1 &&
        (best >= 0.7 || (best >= 0.2 && best >= 2 * runner && best >= runner + 0.12)))
        scan.verdict = Loose::scrolled(bestShift, top, bottom, best);
    else if (score0 >= 0.6)
        scan.verdict = Loose::same(score0);
    else
        scan.verdict = Loose::none(
            QStringLiteral("最好吻合 %1% 不动吻合 %2%").arg(percent(best), percent(score0)));
    return scan;
}

// The shortest period at which the n rows of the frame below top repeat themselves with a
// tolerant score of at least `atLeast`; 0 when none. A period may be longer than the longest
// shift tried, as long as enough rows repeat.
int loosePeriod(const StitchFrame &frame, int top, int n, double atLeast)
{
    const stitch::SegmentComparison segments(frame, frame);
    for (int t = kShortestPeriod; t <= n - kPeriodRows; ++t) {
        const int m = n - t;
        const Score sc = looseScore(segments, frame, frame, top, t, m);
        if (enoughCounted(sc.counted, m) && sc.score >= atLeast)
            return t;
    }
    return 0;
}

// A shift that explains a frame, with how well.
struct Explanation {
    int shift;
    double score;
};

// Where a frame goes among the shifts that explain it: the best, all those that explain it
// about as well (neighbouring shifts make one peak), and a period of the content, which makes
// the best plus any multiple of it fit as well, also beyond `reach`, where too few rows
// overlap to tell (the wheel may have moved the page further than the frame is high). When
// more than one peak remains, only what the wheel says can choose, and only when it leaves
// one that overlaps; a loose match that is not convincing must also agree with the wheel.
// Otherwise no shift, and why.
struct Choice {
    std::optional<int> shift;
    double score = 0;
    bool alone = false;   // one peak and no repetition
    bool byWheel = false; // chosen among several by what the wheel says
    QString why;
};

Choice choose(const Explanation &best, std::vector<Explanation> asGood, int period, int reach,
              const std::optional<Stitcher::Expected> &expected, bool convincing)
{
    const auto within = [&](int shift) {
        return expected && shift >= expected->least && shift <= expected->most;
    };
    // Peaks: runs of shifts less than kApart apart, each at its best shift.
    asGood.push_back(best);
    std::sort(asGood.begin(), asGood.end(),
              [](const Explanation &l, const Explanation &r) { return l.shift < r.shift; });
    std::vector<Explanation> peaks;
    int last = 0;
    for (const Explanation &e : asGood) {
        const bool mine = e.shift == best.shift;
        if (peaks.empty() || e.shift - last >= kApart)
            peaks.push_back(e);
        else if (mine || (e.score > peaks.back().score && peaks.back().shift != best.shift))
            peaks.back() = e;
        last = e.shift;
    }
    const QString wheel =
        expected ? QStringLiteral("滚轮说滚动 %1–%2，").arg(expected->least).arg(expected->most)
                 : QString();
    Choice choice;
    choice.alone = peaks.size() == 1 && period == 0;
    if (choice.alone) {
        // A match that is not convincing stands only where the wheel agrees, and where it
        // cannot have moved the page past every overlap (content that repeats further apart
        // than the frame is high fits there too).
        if (!expected || convincing || (within(best.shift) && expected->most <= reach)) {
            choice.shift = best.shift;
            choice.score = best.score;
            return choice;
        }
        choice.why =
            wheel +
            QStringLiteral("画面却对在 %1（吻合 %2%）").arg(best.shift).arg(percent(best.score));
        return choice;
    }

    QStringList names;
    for (const Explanation &e : peaks)
        names << QStringLiteral("%1（吻合 %2%）").arg(e.shift).arg(percent(e.score));
    // The repetition makes best + k × period fit for every k, beyond reach too.
    bool beyondFits = false;
    if (period > 0) {
        const int beyond = best.shift + period * ((reach - best.shift) / period + 1);
        names << QStringLiteral("%1 以上（内容每 %2 行重复）").arg(beyond).arg(period);
        if (expected) {
            const int from = std::max(expected->least, beyond);
            beyondFits =
                best.shift + (from - best.shift + period - 1) / period * period <= expected->most;
        }
    }
    const QString all = names.join(QStringLiteral(" 或 "));

    std::vector<Explanation> fitting;
    for (const Explanation &e : peaks) {
        if (within(e.shift))
            fitting.push_back(e);
    }
    if (!expected) {
        choice.why = QStringLiteral("滚动 %1 都对得上，滚轮没说是哪个").arg(all);
    } else if (fitting.size() == 1 && !beyondFits) {
        choice.shift = fitting.front().shift;
        choice.score = fitting.front().score;
        choice.byWheel = true;
    } else if (fitting.empty() && !beyondFits) {
        choice.why = wheel + QStringLiteral("滚动 %1 都不在其中").arg(all);
    } else {
        choice.why = wheel + QStringLiteral("滚动 %1 里不止一个对得上").arg(all);
    }
    return choice;
}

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

Stitcher::Result Stitcher::add(const QImage &image, const std::optional<Expected> &expected)
{
    std::optional<Frame> frame = makeFrame(image);
    if (!frame)
        return Result::noMatch();
    return addFrame(std::move(*frame), expected);
}

Stitcher::Result Stitcher::addFrame(Frame frame, const std::optional<Expected> &expected)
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
    const QString head = QStringLiteral("顶部不动 %1 底部不动 %2 ").arg(top).arg(bottom);

    if (n >= 7) {
        const int reach = n - (n < 48 ? 4 : n / 12);
        const std::vector<ExactCandidate> found = exactCandidates(frame, p, top, n, 1, reach);
        if (const ExactCandidate *best = bestExact(found)) {
            // Every shift that matches row for row explains the frame as well; so does any
            // multiple of a repetition of the content further on.
            std::vector<Explanation> asGood;
            for (const ExactCandidate &c : found) {
                if (c.shift != best->shift)
                    asGood.push_back({c.shift, 1.0 - c.ratio});
            }
            // (A repetition longer than the shifts tried shows in few rows: most of them
            // must then be informative.)
            std::vector<ExactCandidate> repeats =
                exactCandidates(p, p, top, n, kShortestPeriod, reach);
            if (repeats.empty())
                repeats =
                    exactCandidates(p, p, top, n, reach + 1, n - kPeriodRows, kPeriodRows / 2);
            const int period = repeats.empty() ? 0 : repeats.front().shift;
            const Choice choice =
                choose({best->shift, 1.0 - best->ratio}, asGood, period, reach, expected, true);
            if (!choice.shift) {
                m_lastDebug = head + QStringLiteral("没找到滚动距离 ") + choice.why;
                return Result::noMatch();
            }
            return accept(std::move(frame), *choice.shift, top, bottom, QString(), choice.alone);
        }
    }

    const LooseScan scan = looseScan(frame, p);
    const Loose &loose = scan.verdict;
    switch (loose.kind) {
    case Loose::Kind::Scrolled: {
        std::vector<Explanation> asGood;
        for (const Candidate &c : scan.candidates) {
            if (c.shift != loose.shift && c.score >= loose.score - kAsGood)
                asGood.push_back({c.shift, c.score});
        }
        const int period = loosePeriod(p, scan.top, scan.n, loose.score - kAsGood);
        const Choice choice = choose({loose.shift, loose.score}, asGood, period, scan.reach,
                                     expected, loose.score >= kConvincing);
        if (!choice.shift) {
            m_lastDebug = QStringLiteral("顶部不动 %1 底部不动 %2 没找到滚动距离 ")
                              .arg(loose.top)
                              .arg(loose.bottom) +
                          choice.why;
            return Result::noMatch();
        }
        return accept(std::move(frame), *choice.shift, loose.top, loose.bottom,
                      QStringLiteral("（分段比对，吻合 %1%）").arg(percent(choice.score)),
                      choice.alone && loose.score >= kConvincing);
    }
    case Loose::Kind::Same:
        // Content that repeats looks the same a whole repetition further on: the page stood
        // still only where the wheel cannot have turned that far.
        if (loose.score < 1.0) {
            const int period = loosePeriod(p, scan.top, scan.n, loose.score - kAsGood);
            if (period > 0 && !(expected && expected->most < period)) {
                m_lastDebug =
                    QStringLiteral("顶部不动 %1 底部不动 %2 没找到滚动距离 ")
                        .arg(scan.top)
                        .arg(scan.bottom) +
                    (expected ? QStringLiteral("滚轮说滚动 %1–%2，")
                                    .arg(expected->least)
                                    .arg(expected->most)
                              : QString()) +
                    QStringLiteral("不动（吻合 %1%）或滚动 %2 的倍数（内容每 %2 行重复）都对得上")
                        .arg(percent(loose.score))
                        .arg(period);
                return Result::noMatch();
            }
        }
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
    m_lastDebug = head + QStringLiteral("没找到滚动距离 ") + loose.reason;
    return Result::noMatch();
}

Stitcher::Result Stitcher::accept(Frame &&frame, int shift, int top, int bottom,
                                  const QString &suffix, bool sure)
{
    m_lastDebug =
        QStringLiteral("顶部不动 %1 底部不动 %2 滚动 %3").arg(top).arg(bottom).arg(shift) + suffix;
    if (m_footer == -1)
        m_footer = bottom;
    m_placement = {shift, sure};
    const int h = frame.height;
    const int f = std::min(h - 1, m_footer);
    const int end = h - f;
    const int start = std::max(end - shift, 0);
    int rows = end - start;
    // The frame that reaches the longest image allowed gives only the rows up to it.
    if (m_maxHeight > 0)
        rows = std::min(rows, m_maxHeight - totalHeight());
    if (rows > 0)
        m_body.append(frame.pixels.constScanLine(start), frame.pixels.bytesPerLine(), rows);
    m_last = std::move(frame);
    if (rows <= 0)
        return Result::unchanged();
    return Result::appended(rows);
}

Stitcher::Loose Stitcher::looseMatch(const Frame &a, const Frame &b)
{
    return looseScan(a, b).verdict;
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
