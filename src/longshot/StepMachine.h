#pragma once

#include "longshot/LongShotEnd.h"
#include "longshot/Stitcher.h"
#include "longshot/WheelEvidence.h"

#include <QImage>
#include <QtGlobal>

#include <optional>

namespace vistrel::longshot {

// How a frame differs from the one before it, counted in square tiles of kTile pixels.
struct FrameChange {
    static constexpr int kTile = 16;
    int tiles = 0;        // tiles of the frame; 0 when the two cannot be compared
    int columns = 0;      // tiles in a row of tiles
    int changed = 0;      // tiles where some pixel changed
    int widestRow = 0;    // the most changed tiles in one row of tiles
    int steadyDetail = 0; // unchanged tiles that show something (not one flat colour)
};
// Two frames of one size, compared in their colour channels.
FrameChange frameChange(const QImage &before, const QImage &after);
// The page stood still and only a small part of it changed by itself (a spinner, a blinking
// caret): a few compact patches, while enough of what shows something stayed as it was. Content
// that scrolled changes across whole rows; a page that is mostly one flat colour (a dark gap)
// shows too little to tell that it stood still.
bool onlyASmallPartMoved(const FrameChange &change);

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
    enum class Fail { Keep, Hide, ShowStitchFailed, ShowWentBack, ShowAutoStopped };
    enum class Preview { Keep, Update, Refresh }; // Update at most every 0.3 s, Refresh now
    enum class Note {
        None,
        Overshot,
        TurnedAround,
        StillButMoving, // the page stood still, only a small part of it moved
        GaveUp,         // automatic scrolling stopped: the page cannot be followed from here
    };
    struct Actions {
        Fail fail = Fail::Keep;
        Preview preview = Preview::Keep;
        bool restart = false;              // start the stitching again with this frame as the first
        std::optional<LongShotEnd> finish; // end the capture with its image, and why
        int clicks = 0;                    // wheel clicks to post now (back over an overshoot)
        Note note = Note::None;
        bool stopAuto = false; // automatic scrolling switched itself off (the capture goes on)
        bool operator==(const Actions &) const = default;
    };

    // Automatic scrolling never bounces for long between a step that cannot be placed and a
    // step back: a step of one click (none smaller is possible) is tried this many times
    // before it gives up, a correction steps back at most this many times, and the direction
    // turns around once between rows joined.
    static constexpr int kSmallestStepTries = 2;
    static constexpr int kMaxBackSteps = 3;

    // The region's length along the scrolling (points) and its screen's scale, for the
    // calibration of the step.
    StepMachine(qreal length = 0, qreal scale = 1) : length_(length), scale_(scale) {}
    void setLength(qreal length) { length_ = length; }
    void setScale(qreal scale) { scale_ = scale; }

    Start start(const Moment &now);
    // `bodyRows` is what the stitcher holds below its first frame after this verdict;
    // `change`, where known, how the frame differs from the one the stitcher compared it with.
    Actions verdict(const Stitcher::Result &result, int bodyRows,
                    const std::optional<FrameChange> &change = std::nullopt);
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
    // The image ends where stitching stopped, short of what the page shows: the newest frame
    // could not be joined, or automatic scrolling gave up and nothing was joined since.
    bool stitchingStopped() const { return unjoined_ || holdFail_; }
    // What the wheel says about each frame's scroll.
    WheelEvidence &wheel() { return wheel_; }
    const WheelEvidence &wheel() const { return wheel_; }

private:
    void calibrate(int appendedRows);
    void overshoot(Actions &actions);
    void unchanged(Actions &actions, int bodyRows, bool pictureChanged);
    // Counts a frame that a step of one click brought and that could not be placed; true
    // once that has happened often enough.
    bool missedSmallestStepAgain();
    void backward(Actions &actions);
    // Automatic scrolling stops here; what was stitched stays, and so does the box that says
    // why, until rows are joined again.
    void giveUp(Actions &actions, int clicksBack);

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
    // Since rows were last joined (or automatic scrolling was switched on): steps of one click
    // whose frame could not be placed, steps back in the correction under way, turns.
    int smallestMisses_ = 0;
    int backSteps_ = 0;
    int turns_ = 0;
    bool holdFail_ = false; // the box says why automatic scrolling stopped
    bool unjoined_ = false; // the newest frame could not be joined
    // Since the first frame: some frame differed from it (though nothing could be joined),
    // so a capture of one screen cannot say that the page did not scroll.
    bool pictureChanged_ = false;
    WheelEvidence wheel_;
};

} // namespace vistrel::longshot
