#pragma once

#include "longshot/Stitcher.h"

#include <QString>

#include <optional>
#include <vector>

namespace vistrel::stitch {

// The score as the log prints it: a percentage truncated toward zero.
QString percent(double score);

// The shortest repetition of content looked for, and the fewest rows it is seen over.
constexpr int kShortestPeriod = 8;
constexpr int kPeriodRows = 16;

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
                                            int n, int from, int to, int informativeRows = 3);

// The fewest unequal rows; among equal shares the smaller shift.
const ExactCandidate *bestExact(const std::vector<ExactCandidate> &found);

// One shift of the tolerant search with its score, and the share of the informative rows
// that are exactly alike there.
struct Candidate {
    int shift;
    double score;
    double alike = 0;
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
LooseScan looseScan(const StitchFrame &a, const StitchFrame &b);

// The shortest period at which the n rows of the frame below top repeat themselves with a
// tolerant score of at least `atLeast`; 0 when none. A period may be longer than the longest
// shift tried, as long as enough rows repeat.
int loosePeriod(const StitchFrame &frame, int top, int n, double atLeast);

// The columns start to end (exclusive) of a frame.
struct ColumnSpan {
    int start = 0;
    int end = 0;
};
// Narrower spans than this are left to the whole frame (a caret, a small spinner).
constexpr int kFewestMovingColumns = 16;

// The columns where frames a and b of one size differ; absent when they do not.
std::optional<ColumnSpan> changedColumns(const StitchFrame &a, const StitchFrame &b);
// The columns where frames a and b of one size differ, when at least kFewestMovingColumns
// columns at either side show the same in both and show something in a quarter of the rows
// that differ (a panel that stands still beside the page); absent otherwise, or when fewer
// than kFewestMovingColumns columns differ.
std::optional<ColumnSpan> movingColumns(const StitchFrame &a, const StitchFrame &b);

} // namespace vistrel::stitch
