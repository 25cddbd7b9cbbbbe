#include "longshot/StepMachine.h"

#include "longshot/LongShotMath.h"

namespace vistrel::longshot {

StepMachine::Start StepMachine::start(const Moment &now)
{
    if (auto_ && now.hasFirst) {
        if (now.autoElapsedMs > autoLimitMs_)
            return {Plan::Finish};
        // Automatic scrolling waits while the pointer is elsewhere, or over a window of ours
        // (the wheel would turn there, not in the page, and the page would seem to end).
        if (now.pointerOnOwn || !now.pointerOnFree)
            return {Plan::Wait};
        Start s{Plan::ScrollThenCapture};
        if (!recovering_) {
            s.clicks = clicksFor(roundHalfAway(autoStep_) * scrollSign_);
            lastStep_ = nominalStep(s.clicks);
        }
        return s;
    }
    // A click meant for a window of ours over the region must find it on the screen: no
    // grab (which takes it off the screen for a moment) while the pointer rests on one.
    if (now.pointerOnOwn)
        return {Plan::Wait};
    return {auto_ ? Plan::CaptureStable : Plan::CaptureOnce};
}

void StepMachine::setAuto(bool on)
{
    auto_ = on;
    unchangedCount_ = 0;
}

StepMachine::Actions StepMachine::verdict(const Stitcher::Result &r, int bodyRows)
{
    using Kind = Stitcher::Result::Kind;
    Actions a;
    switch (r.kind) {
    case Kind::Appended:
        if (recovering_) {
            recovering_ = false;
            lastStep_ = 0;
        }
        calibrate(r.rows);
        unchangedCount_ = 0;
        noMatchCount_ = 0;
        a.fail = Fail::Hide;
        a.preview = Preview::Update;
        break;
    case Kind::First:
        a.preview = Preview::Refresh;
        break;
    case Kind::Unchanged:
        if (recovering_) {
            recovering_ = false;
            break;
        }
        ++unchangedCount_;
        a.fail = Fail::Hide;
        // The end of the page: the wheel no longer moves anything. Nothing joined below the
        // first frame means the page never moved at all.
        if (auto_ && unchangedCount_ > 2)
            a.finish = bodyRows == 0 ? LongShotEnd::NoScroll : LongShotEnd::PageEnd;
        break;
    case Kind::NoMatch: {
        const qint64 c = ++noMatchCount_;
        // Before anything was joined as after: a page that moved because it was scrolled
        // keeps what it showed, and a new start would drop it. Only a page that changed
        // with the wheel at rest (an animation before the user begins) starts again.
        if (bodyRows != 0 || wheel_.turnedSinceReference()) {
            if (auto_)
                overshoot(a);
            else if (c >= 3)
                a.fail = Fail::ShowStitchFailed;
        } else if (auto_ && lastStep_ != 0) {
            overshoot(a);
        } else if (c >= 2) {
            // Nothing joined yet and the page changed by itself: this frame is the start.
            a.restart = true;
            a.preview = Preview::Refresh;
            noMatchCount_ = 0;
        } else if (auto_) {
            overshoot(a);
        }
        break;
    }
    case Kind::Backward:
        if (!auto_) {
            a.fail = Fail::ShowWentBack;
        } else if (recovering_) {
            recovering_ = false;
        } else if (++backwardCount_ >= 2) {
            scrollSign_ = -scrollSign_;
            backwardCount_ = 0;
            lastStep_ = 0;
            a.note = Note::TurnedAround;
        }
        break;
    case Kind::SizeChanged:
        break;
    }
    return a;
}

void StepMachine::calibrate(int appendedRows)
{
    if (!auto_ || lastStep_ == 0)
        return;
    if (const std::optional<double> step = calibratedStep(appendedRows, lastStep_, length_, scale_))
        autoStep_ = *step;
}

void StepMachine::overshoot(Actions &a)
{
    if (!auto_)
        return;
    if (!recovering_) {
        recovering_ = true;
        const Overshoot o = overshootCorrection(autoStep_, scrollSign_);
        backStep_ = o.backStep;
        autoStep_ = o.autoStep;
    }
    a.clicks = clicksFor(backStep_);
    a.note = Note::Overshot;
    lastStep_ = 0;
}

} // namespace vistrel::longshot
