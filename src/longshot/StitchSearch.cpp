// The two searches for how far a frame scrolled: exact over row hashes, tolerant over
// segment hashes, and the search for a repetition of the content.
#include "longshot/StitchSearch.h"

#include "longshot/SegmentComparison.h"

#include <algorithm>
#include <cstdlib>

namespace vistrel::stitch {

namespace {

constexpr int K = StitchFrame::K;

// The tolerant score of row top + k of a against row top + s + k of b, k below m, and the
// share of the informative rows of a that are exactly alike there.
struct Score {
    double score = 0;
    int counted = 0;
    double alike = 0;
};
Score looseScore(const SegmentComparison &segments, const StitchFrame &a, const StitchFrame &b,
                 int top, int s, int m)
{
    int exact = 0;
    int informative = 0;
    for (int k = 0; k < m; ++k) {
        const int ya = top + k;
        if (!a.informative[size_t(ya)])
            continue;
        ++informative;
        if (a.hashes[size_t(ya)] == b.hashes[size_t(ya + s)])
            ++exact;
    }
    const SegmentComparison::Tally tally = segments.tally(top, s, m);
    if (tally.counted == 0)
        return {};
    const double segScore = double(tally.matched) / double(tally.counted);
    const double rowScore = double(exact) / double(m);
    return {std::max(segScore, (segScore + rowScore) / 2), tally.counted,
            informative ? double(exact) / informative : 0.0};
}

// Enough contrasting segment pairs for a shift over m rows to count.
bool enoughCounted(int counted, int m)
{
    return m < 50 ? counted >= 40 : counted >= m * 16 / 20;
}

// Two pixels apart by more than 12 in some channel (as an informative row's pixels are).
bool channelsApart(quint32 p, quint32 q)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 12)
            return true;
    }
    return false;
}

bool hasSegmentsFor(const StitchFrame &frame, int height)
{
    const size_t rows = size_t(std::max(height, 0));
    const size_t cells = rows * K;
    return frame.hashes.size() == rows && frame.informative.size() == rows &&
           frame.segColor.size() == cells && frame.segEdge.size() == cells &&
           frame.segInfo.size() == cells;
}

} // namespace

QString percent(double score)
{
    return QString::number(static_cast<int>(score * 100.0));
}

std::vector<ExactCandidate> exactCandidates(const StitchFrame &a, const StitchFrame &b, int top,
                                            int n, int from, int to, int informativeRows)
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

const ExactCandidate *bestExact(const std::vector<ExactCandidate> &found)
{
    const ExactCandidate *best = nullptr;
    for (const ExactCandidate &c : found) {
        if (!best || c.ratio < best->ratio - 1e-9)
            best = &c;
    }
    return best;
}

LooseScan looseScan(const StitchFrame &a, const StitchFrame &b)
{
    using Loose = Stitcher::Loose;
    LooseScan scan;
    const int h = a.height;
    if (!hasSegmentsFor(a, h) || !hasSegmentsFor(b, h) || b.segColor.size() != a.segColor.size()) {
        scan.verdict = Loose::none(QString());
        return scan;
    }

    const SegmentComparison segments(a, b);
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
        scan.candidates.push_back({s, sc.score, sc.alike});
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

int loosePeriod(const StitchFrame &frame, int top, int n, double atLeast)
{
    const SegmentComparison segments(frame, frame);
    for (int t = kShortestPeriod; t <= n - kPeriodRows; ++t) {
        const int m = n - t;
        const Score sc = looseScore(segments, frame, frame, top, t, m);
        if (enoughCounted(sc.counted, m) && sc.score >= atLeast)
            return t;
    }
    return 0;
}

std::optional<ColumnSpan> changedColumns(const StitchFrame &a, const StitchFrame &b)
{
    const int w = a.width;
    const int h = a.height;
    if (b.width != w || b.height != h || w <= 0)
        return std::nullopt;
    // Pixels differ where the row hash can tell: in the upper six bits of a channel.
    const auto differ = [](quint32 p, quint32 q) { return ((p ^ q) & 0xfcfcfcu) != 0; };
    int left = w;
    int right = w;
    for (int y = 0; y < h; ++y) {
        if (a.hashes[size_t(y)] == b.hashes[size_t(y)])
            continue;
        const quint32 *ra = a.row(y);
        const quint32 *rb = b.row(y);
        int x = 0;
        while (x < left && !differ(ra[x], rb[x]))
            ++x;
        left = x;
        int r = 0;
        while (r < right && !differ(ra[w - 1 - r], rb[w - 1 - r]))
            ++r;
        right = r;
    }
    if (left + right >= w)
        return std::nullopt;
    return ColumnSpan{left, w - right};
}

std::optional<ColumnSpan> movingColumns(const StitchFrame &a, const StitchFrame &b)
{
    const std::optional<ColumnSpan> changed = changedColumns(a, b);
    const int w = a.width;
    if (!changed || (changed->start == 0 && changed->end == w) ||
        changed->end - changed->start < kFewestMovingColumns)
        return std::nullopt;
    const int left = changed->start;
    const int right = w - changed->end;
    // Only the rows between those alike at the top and at the bottom are compared.
    int top = 0;
    while (a.hashes[size_t(top)] == b.hashes[size_t(top)])
        ++top;
    int end = a.height;
    while (a.hashes[size_t(end - 1)] == b.hashes[size_t(end - 1)])
        --end;
    // A panel is a band of some width that shows something in many of the rows compared;
    // columns of one plain colour row by row weigh nothing in the searches.
    const auto panel = [&](int from, int to) {
        if (to - from < kFewestMovingColumns)
            return false;
        int rows = 0;
        for (int y = top; y < end; ++y) {
            const quint32 *row = a.row(y);
            for (int x = from + 1; x < to; ++x) {
                if (channelsApart(row[x], row[from])) {
                    if (++rows * 4 >= end - top)
                        return true;
                    break;
                }
            }
        }
        return false;
    };
    if (!panel(0, left) && !panel(w - right, w))
        return std::nullopt;
    return changed;
}

} // namespace vistrel::stitch
