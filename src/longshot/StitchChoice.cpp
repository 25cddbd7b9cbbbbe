// Which of the shifts that explain a frame it is placed at, if any.
#include "longshot/StitchChoice.h"

#include "longshot/StitchSearch.h"

#include <QStringList>

#include <algorithm>

namespace vistrel::stitch {

namespace {
// Shifts at least this far apart are different explanations, not one peak.
constexpr int kApart = 4;
} // namespace

QString wheelSays(const std::optional<Stitcher::Expected> &expected)
{
    if (!expected)
        return {};
    if (expected->most == Stitcher::Expected::kFar)
        return QStringLiteral("滚轮转过，滚了多远还不知道，");
    return QStringLiteral("滚轮说滚动 %1–%2，").arg(expected->least).arg(expected->most);
}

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
    const QString wheel = wheelSays(expected);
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

} // namespace vistrel::stitch
