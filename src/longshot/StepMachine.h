#pragma once

#include "longshot/LongShotEnd.h"
#include "longshot/Stitcher.h"
#include "longshot/WheelEvidence.h"

#include <QtGlobal>

#include <optional>

namespace vistrel::longshot {

// The decisions of a running scrolling capture, apart from its windows and the X server:
// whether a step scrolls, captures or waits, what the verdict on a frame leads to, how large
// an automatic step is and which way it goes. The controller carries the actions out.
class StepMachine {
public:
    // What one step does before its capture.
    enum class Plan {
        Finish,            // automatic scrolling ran out of time (LongShotEnd::TimeLimit)
        Wait,              // nothing this time
        ScrollThenCapture, // post `clicks` (none while recovering), let the page settle, capture
        CaptureStable,     // capture until two frames agree
        CaptureOnce,
    };
    struct Start {
        Plan plan = Plan::Wait;
        int clicks = 0; // wheel clicks to post, for ScrollThenCapture
    };
    // The situation when a step starts.
    struct Moment {
        bool hasFirst = false;      // the stitcher holds a first frame
        bool pointerOnOwn = false;  // the pointer rests on a click-taking window of ours
        bool pointerOnFree = false; // the pointer is over the region where nothing of ours is
        qint64 autoElapsedMs = 0;   // since automatic scrolling was switched on
    };
    static constexpr qint64 kAutoLimitMs = 120 * 1000;
    // Automatic scrolling ends once it has run longer than this (kAutoLimitMs unless set).
    void setAutoLimitMs(qint64 ms) { autoLimitMs_ = ms; }

    // What follows a frame's verdict.
    enum class Fail { Keep, Hide, ShowStitchFailed, ShowWentBack };
    enum class Preview { Keep, Update, Refresh }; // Update at most every 0.3 s, Refresh now
    enum class Note { None, Overshot, TurnedAround };
    struct Actions {
        Fail fail = Fail::Keep;
        Preview preview = Preview::Keep;
        bool restart = false;              // start the stitching again with this frame as the first
        std::optional<LongShotEnd> finish; // end the capture with its image, and why
        int clicks = 0;                    // wheel clicks to post now (back over an overshoot)
        Note note = Note::None;
        bool operator==(const Actions &) const = default;
    };

    // The region's length along the scrolling (points) and its screen's scale, for the
    // calibration of the step.
    StepMachine(qreal length = 0, qreal scale = 1) : length_(length), scale_(scale) {}
    void setLength(qreal length) { length_ = length; }
    void setScale(qreal scale) { scale_ = scale; }

    Start start(const Moment &now);
    // `bodyRows` is what the stitcher holds below its first frame after this verdict.
    Actions verdict(const Stitcher::Result &result, int bodyRows);
    // Automatic scrolling switched on or off.
    void setAuto(bool on);

    bool isAuto() const { return auto_; }
    bool recovering() const { return recovering_; }
    double autoStep() const { return autoStep_; }
    int lastStep() const { return lastStep_; }
    // +1 towards the end of the page; -1 after two backward verdicts turned it around.
    int scrollSign() const { return scrollSign_; }
    qint64 unchangedCount() const { return unchangedCount_; }
    qint64 noMatchCount() const { return noMatchCount_; }
    // What the wheel says about each frame's scroll.
    WheelEvidence &wheel() { return wheel_; }
    const WheelEvidence &wheel() const { return wheel_; }

private:
    void calibrate(int appendedRows);
    void overshoot(Actions &actions);

    qreal length_;
    qreal scale_;
    qint64 autoLimitMs_ = kAutoLimitMs;
    bool auto_ = false;
    qint64 unchangedCount_ = 0;
    qint64 noMatchCount_ = 0;
    qint64 backwardCount_ = 0;
    int scrollSign_ = 1;
    double autoStep_ = 20;
    int lastStep_ = 0; // what the last posted forward step counted as; 0 for none
    bool recovering_ = false;
    int backStep_ = 0;
    WheelEvidence wheel_;
};

} // namespace vistrel::longshot
