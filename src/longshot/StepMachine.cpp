#include "longshot/StepMachine.h"

#include "longshot/LongShotMath.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vistrel::longshot {

namespace {

// Colour channels further apart than this differ (below it: dithering, a grab's rounding).
constexpr int kChannelSlack = 12;

bool differ(quint32 a, quint32 b)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > kChannelSlack)
            return true;
    }
    return false;
}

QImage thirtyTwoBits(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

} // namespace

FrameChange frameChange(const QImage &before, const QImage &after)
{
    FrameChange c;
    if (before.isNull() || before.size() != after.size())
        return c;
    const QImage a = thirtyTwoBits(before);
    const QImage b = thirtyTwoBits(after);
    const int tile = FrameChange::kTile;
    const int columns = (a.width() + tile - 1) / tile;
    const int rows = (a.height() + tile - 1) / tile;
    c.tiles = columns * rows;
    c.columns = columns;
    const auto n = static_cast<size_t>(columns);
    std::vector<quint8> changed(n);
    std::vector<quint8> detail(n);
    std::vector<quint32> first(n);
    for (int ty = 0; ty < rows; ++ty) {
        std::fill(changed.begin(), changed.end(), 0);
        std::fill(detail.begin(), detail.end(), 0);
        const int y0 = ty * tile;
        const int y1 = std::min(y0 + tile, a.height());
        for (int tx = 0; tx < columns; ++tx)
            first[size_t(tx)] = reinterpret_cast<const quint32 *>(a.constScanLine(y0))[tx * tile];
        for (int y = y0; y < y1; ++y) {
            const auto *ra = reinterpret_cast<const quint32 *>(a.constScanLine(y));
            const auto *rb = reinterpret_cast<const quint32 *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const auto t = size_t(x / tile);
                if (!changed[t] && differ(ra[x], rb[x]))
                    changed[t] = 1;
                if (!detail[t] && differ(ra[x], first[t]))
                    detail[t] = 1;
            }
        }
        int inRow = 0;
        for (int tx = 0; tx < columns; ++tx) {
            if (changed[size_t(tx)])
                ++inRow;
            else if (detail[size_t(tx)])
                ++c.steadyDetail;
        }
        c.changed += inRow;
        c.widestRow = std::max(c.widestRow, inRow);
    }
    return c;
}

bool onlyASmallPartMoved(const FrameChange &c)
{
    if (c.tiles == 0 || c.changed == 0)
        return false;
    // At most a tenth of the frame, nowhere across more than a quarter of its width (a line
    // of content that scrolled spans it), and at least a tenth of the frame, and twice what
    // changed, showing things that stayed exactly where they were.
    return c.changed * 10 <= c.tiles && c.widestRow <= std::max(4, c.columns / 4) &&
           c.steadyDetail * 10 >= c.tiles && c.steadyDetail >= 2 * c.changed;
}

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
    smallestMisses_ = 0;
    turns_ = 0;
    holdFail_ = false;
}

StepMachine::Actions StepMachine::verdict(const Stitcher::Result &r, int bodyRows,
                                          const std::optional<FrameChange> &change)
{
    using Kind = Stitcher::Result::Kind;
    Actions a;
    switch (r.kind) {
    case Kind::Appended:
        if (recovering_) {
            recovering_ = false;
            backSteps_ = 0;
            lastStep_ = 0;
        }
        calibrate(r.rows);
        unchangedCount_ = 0;
        noMatchCount_ = 0;
        smallestMisses_ = 0;
        turns_ = 0;
        holdFail_ = false;
        a.fail = Fail::Hide;
        a.preview = Preview::Update;
        break;
    case Kind::First:
        a.preview = Preview::Refresh;
        pictureChanged_ = false;
        break;
    case Kind::Unchanged:
        unchanged(a, bodyRows, r.pictureChanged);
        break;
    case Kind::NoMatch: {
        pictureChanged_ = true;
        // At the end of a page a spinner or a caret goes on changing after the wheel has
        // stopped moving anything: the page stood still.
        if (auto_ && change && onlyASmallPartMoved(*change)) {
            unchanged(a, bodyRows, true);
            a.note = Note::StillButMoving;
            break;
        }
        if (auto_ && missedSmallestStepAgain()) {
            giveUp(a, -clicksFor(lastStep_)); // back to where the page was placed
            break;
        }
        const qint64 c = ++noMatchCount_;
        // Before anything was joined as after: a page that moved because it was scrolled
        // keeps what it showed, and a new start would drop it. Only a page that changed
        // with the wheel at rest (an animation before the user begins) starts again.
        if (bodyRows != 0 || wheel_.turnedSinceReference()) {
            // (By hand, a frame grabbed while the page may still follow the wheel may be
            // placed once it has: the box waits for a frame at rest.)
            if (auto_)
                overshoot(a);
            else if (c >= 3 && !wheel_.settling())
                a.fail = Fail::ShowStitchFailed;
        } else if (auto_ && lastStep_ != 0) {
            overshoot(a);
        } else if (c >= 2) {
            // Nothing joined yet and the page changed by itself: this frame is the start.
            a.restart = true;
            a.preview = Preview::Refresh;
            noMatchCount_ = 0;
            pictureChanged_ = false;
        } else if (auto_) {
            overshoot(a);
        }
        break;
    }
    case Kind::Backward:
        pictureChanged_ = true;
        backward(a);
        break;
    case Kind::SizeChanged:
        break;
    }
    // The box that says why automatic scrolling stopped stays until rows are joined again
    // (or the user is asked to scroll the other way).
    if (holdFail_ && (a.fail == Fail::Hide || a.fail == Fail::ShowStitchFailed))
        a.fail = Fail::Keep;
    // The newest frame shows the page where it could not be joined, or a page that stood
    // still (where the last joined frame is); a frame of another size says nothing.
    if (r.kind != Kind::SizeChanged)
        unjoined_ = (r.kind == Kind::NoMatch && a.note != Note::StillButMoving) ||
                    (r.kind == Kind::Backward && unjoined_);
    if (a.restart)
        unjoined_ = false;
    return a;
}

void StepMachine::unchanged(Actions &a, int bodyRows, bool pictureChanged)
{
    pictureChanged_ = pictureChanged_ || pictureChanged;
    if (recovering_) {
        recovering_ = false;
        backSteps_ = 0;
        return;
    }
    ++unchangedCount_;
    a.fail = Fail::Hide;
    // The end of the page: the wheel no longer moves anything. Nothing joined below the
    // first frame and a picture that never changed mean that the page did not scroll; a
    // picture that changed may have scrolled where it could not be followed.
    if (auto_ && unchangedCount_ > 2) {
        if (bodyRows != 0)
            a.finish = LongShotEnd::PageEnd;
        else
            a.finish = pictureChanged_ ? LongShotEnd::NotJoined : LongShotEnd::NoScroll;
    }
}

bool StepMachine::missedSmallestStepAgain()
{
    // A smaller step is tried after each one of ours whose frame could not be placed; once
    // even one click cannot, trying it again only bounces between the two places for ever
    // (content that repeats, a blank stretch).
    return lastStep_ != 0 && std::abs(lastStep_) <= nominalStep(1) &&
           ++smallestMisses_ >= kSmallestStepTries;
}

void StepMachine::backward(Actions &a)
{
    if (!auto_) {
        a.fail = Fail::ShowWentBack;
        holdFail_ = false;
    } else if (recovering_) {
        recovering_ = false;
        backSteps_ = 0;
    } else if (++backwardCount_ >= 2) {
        backwardCount_ = 0;
        lastStep_ = 0;
        // Turned once already, and backwards again with nothing joined since: neither way
        // follows the page.
        if (++turns_ >= 2) {
            giveUp(a, 0);
            return;
        }
        scrollSign_ = -scrollSign_;
        a.note = Note::TurnedAround;
    }
}

void StepMachine::giveUp(Actions &a, int clicksBack)
{
    auto_ = false;
    recovering_ = false;
    backSteps_ = 0;
    lastStep_ = 0;
    unchangedCount_ = 0;
    holdFail_ = true;
    a.fail = Fail::ShowAutoStopped;
    a.stopAuto = true;
    a.clicks = clicksBack;
    a.note = Note::GaveUp;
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
    // Stepping back again and again walks away from the page (up to its top) without
    // finding it.
    if (recovering_ && backSteps_ >= kMaxBackSteps) {
        giveUp(a, 0);
        return;
    }
    if (!recovering_) {
        recovering_ = true;
        backSteps_ = 0;
        const Overshoot o = overshootCorrection(autoStep_, scrollSign_);
        backStep_ = o.backStep;
        autoStep_ = o.autoStep;
    }
    ++backSteps_;
    a.clicks = clicksFor(backStep_);
    a.note = Note::Overshot;
    lastStep_ = 0;
}

} // namespace vistrel::longshot
