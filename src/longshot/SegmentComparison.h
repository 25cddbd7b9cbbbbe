#pragma once

#include "longshot/StitchFrame.h"

#include <variant>
#include <vector>

namespace vistrel::stitch {

// Compares the segments of rows of two frames of one height, for the tolerant search.
// Two segments agree when their colour hashes or their edge hashes are equal; a pair is
// counted when either segment has contrast. The search compares every row of one frame
// with many rows of the other, so the 64-bit hashes are first replaced by small numbers,
// per segment column, that are equal exactly when the hashes are: a row then compares in
// a few vector instructions.
class SegmentComparison {
public:
    // Both frames must hold height x K entries in every segment array.
    SegmentComparison(const StitchFrame &a, const StitchFrame &b);

    // The number of segments of row ya of a that disagree with row yb of b.
    int disagreements(int ya, int yb) const;

    struct Tally {
        int counted = 0; // pairs where either segment has contrast
        int matched = 0; // of those, pairs that agree
    };
    // Row top + k of a against row top + s + k of b, for k = 0 to m - 1.
    Tally tally(int top, int s, int m) const;

private:
    template <typename Id> struct Columns {
        // Per frame, K entries per row: colour id, edge id, and all ones when the segment
        // has contrast.
        std::vector<Id> color[2];
        std::vector<Id> edge[2];
        std::vector<Id> info[2];
    };
    template <typename Id> static Columns<Id> build(const StitchFrame &a, const StitchFrame &b);
    template <typename Id> static int disagreements(const Columns<Id> &c, int ya, int yb);
    template <typename Id> static Tally tally(const Columns<Id> &c, int top, int s, int m);

    // Sixteen-bit numbers while they suffice (frames up to 32767 rows), else 32-bit.
    std::variant<Columns<quint16>, Columns<quint32>> m_columns;
};

} // namespace vistrel::stitch
