#include "longshot/WheelEvidence.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vistrel::longshot {

namespace {
constexpr size_t kObservations = 5;
} // namespace

qint64 WheelEvidence::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WheelEvidence::click(int sign, qint64 ms)
{
    if (sign == 0)
        return;
    clicks_.push_back({ms, sign > 0 ? 1 : -1});
    lastClickMs_ = std::max(lastClickMs_, ms);
    ++anchorClicks_;
    anchorBack_ = anchorBack_ || sign < 0;
}

std::optional<WheelEvidence::Counts> WheelEvidence::counts(qint64 grabMs) const
{
    if (!haveReference_)
        return std::nullopt;
    Counts c;
    bool any = false;
    for (size_t i = 0; i < clicks_.size(); ++i) {
        const Click &k = clicks_[i];
        // Clicks that came a settling time before the reference had shown in it.
        if (k.ms <= referenceMs_ - kSettleMs)
            continue;
        any = true;
        c.back = c.back || k.sign < 0;
        ++c.most;
        // Seen after the reference was placed: they came after its grab.
        if (i >= afterReference_ && k.ms <= grabMs - kSettleMs)
            ++c.least;
    }
    if (!any)
        return std::nullopt;
    return c;
}

std::optional<Stitcher::Expected> WheelEvidence::expected(qint64 grabMs) const
{
    const std::optional<Counts> c = counts(grabMs);
    if (!c)
        return std::nullopt;
    // Turned, but by how much is not known (a click's pixels not learnt yet, or clicks both
    // ways): the page may have moved any distance, past every overlap too.
    const std::optional<double> perClick = pixelsPerClick();
    if (!perClick || c->back)
        return Stitcher::Expected{0, Stitcher::Expected::kFar};
    Stitcher::Expected e;
    if (c->least == c->most) {
        // Every click came after the reference's grab and had shown in full by this one.
        const double at = c->most * *perClick;
        const double spread = c->most * restSpread(*perClick);
        e.least = std::max(0, int(std::floor(at - spread)) - kSlack);
        e.most = int(std::ceil(at + spread)) + kSlack;
        return e;
    }
    e.least = std::max(0, int(std::floor(c->least * *perClick * (1 - kSpread))) - kSlack);
    e.most = int(std::ceil(c->most * *perClick * (1 + kSpread))) + kSlack;
    return e;
}

double WheelEvidence::restSpread(double perClick) const
{
    // As far as the observations themselves lie apart, and at least a small share; never
    // wider than a click that may not have shown in full.
    double apart = perClick * kRestSpread;
    for (const double seen : learnt_)
        apart = std::max(apart, std::abs(seen - perClick));
    return std::min(apart, perClick * kSpread);
}

void WheelEvidence::verdict(const Stitcher::Result &result, const Stitcher::Placement &placement,
                            qint64 grabMs)
{
    using Kind = Stitcher::Result::Kind;
    judgedMs_ = grabMs;
    switch (result.kind) {
    case Kind::Appended:
        placed(grabMs, placement.shift, placement.sure);
        break;
    case Kind::First:
        restarted(grabMs);
        break;
    case Kind::Unchanged:
        if (result.pictureChanged)
            unchanged(grabMs);
        else
            stoodStill(grabMs);
        break;
    case Kind::NoMatch:
    case Kind::Backward:
    case Kind::SizeChanged:
        lost();
        break;
    }
}

void WheelEvidence::placed(qint64 grabMs, int shift, bool sure)
{
    anchorRows_ += shift;
    anchored_ = anchored_ && sure;
    rest(grabMs);
    rebase(grabMs);
}

void WheelEvidence::unchanged(qint64 grabMs)
{
    rest(grabMs);
    rebase(grabMs);
}

void WheelEvidence::stoodStill(qint64 grabMs)
{
    unchanged(grabMs);
    afterReference_ = 0;
}

void WheelEvidence::restarted(qint64 grabMs)
{
    anchored_ = false;
    rest(grabMs);
    rebase(grabMs);
}

void WheelEvidence::lost()
{
    anchored_ = false;
}

bool WheelEvidence::atRest(qint64 grabMs) const
{
    if (lastClickMs_ <= grabMs - kSettleMs)
        return true;
    return still_ && still_->grabMs == grabMs && lastClickMs_ <= still_->sinceMs - kReactMs;
}

void WheelEvidence::rest(qint64 grabMs)
{
    if (!atRest(grabMs))
        return;
    if (anchored_ && !anchorBack_ && anchorClicks_ > 0 && anchorRows_ > 0) {
        learnt_.push_back(double(anchorRows_) / anchorClicks_);
        if (learnt_.size() > kObservations)
            learnt_.erase(learnt_.begin());
    }
    anchored_ = true;
    anchorClicks_ = 0;
    anchorBack_ = false;
    anchorRows_ = 0;
}

void WheelEvidence::rebase(qint64 grabMs)
{
    referenceMs_ = grabMs;
    haveReference_ = true;
    // Only the clicks that can still count for the next frame are kept.
    const auto old = std::find_if(clicks_.begin(), clicks_.end(),
                                  [&](const Click &k) { return k.ms > grabMs - kSettleMs; });
    clicks_.erase(clicks_.begin(), old);
    afterReference_ = clicks_.size();
}

bool WheelEvidence::turnedSinceReference() const
{
    return counts(referenceMs_).has_value();
}

std::optional<double> WheelEvidence::pixelsPerClick() const
{
    if (learnt_.empty())
        return std::nullopt;
    std::vector<double> sorted = learnt_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

} // namespace vistrel::longshot
