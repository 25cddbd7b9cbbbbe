#pragma once

#include "longshot/Stitcher.h"

#include <QString>

#include <optional>
#include <vector>

namespace vistrel::stitch {

// Scores this close to the best explain a frame about as well as the best.
constexpr double kAsGood = 0.08;
// A loose match at least this good outweighs a wheel that says otherwise (the page may have
// ended, or keys may have scrolled too).
constexpr double kConvincing = 0.9;
// ...when at least this share of its informative rows is alike to the pixel.
constexpr double kConvincingRows = 0.5;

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

// What the wheel says, for the log: "滚轮说滚动 least–most，", or that it turned an unknown
// distance; nothing when it did not turn.
QString wheelSays(const std::optional<Stitcher::Expected> &expected);

Choice choose(const Explanation &best, std::vector<Explanation> asGood, int period, int reach,
              const std::optional<Stitcher::Expected> &expected, bool convincing);

} // namespace vistrel::stitch
