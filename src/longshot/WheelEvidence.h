#pragma once

#include "longshot/Stitcher.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vistrel::longshot {

// What the wheel says about how far the page scrolled between the frame last placed (the
// reference) and a new one. A page does not always move at once: smooth scrolling spreads a
// click over a while, so a frame shows every click that came well before its grab, and at
// most those that came before it. With the pixels a click scrolls, learnt while the wheel
// rested, that gives a range of scrolls; without them, or with clicks in both directions, the
// page may have moved any distance. No click at all (keys, the scroll bar) says nothing.
//
// The pixels per click are learnt between two frames grabbed with the wheel at rest, when
// every frame between them was placed beyond doubt: the rows they added over the clicks
// that came between. Where the wheel rested around both the reference's grab and the new
// one, every click between them has shown in full, and each scrolls as far as the clicks
// learnt did, within a few pixels: the range is then that narrow.
class WheelEvidence {
public:
    // How long a page may take to finish the scroll of a click, and to begin it.
    static constexpr qint64 kSettleMs = 600;
    static constexpr qint64 kReactMs = 100;
    // How much the pixels per click may vary, and rows of slack on either side.
    static constexpr double kSpread = 0.15;
    static constexpr int kSlack = 4;
    // How much the pixels of clicks that showed in full may vary at least, as a share.
    static constexpr double kRestSpread = 0.03;

    // A monotonic clock in milliseconds, for the times given here.
    static qint64 nowMs();

    // One click of the wheel seen at `ms`: +1 towards the end of the page, -1 back.
    void click(int sign, qint64 ms);
    // A grab starts at `ms`; kept once it gave a frame (grabDone).
    void grabStarting(qint64 ms) { starting_ = ms; }
    void grabDone() { grabMs_ = starting_; }
    // When the grab of the newest frame started.
    qint64 grabMs() const { return grabMs_; }
    // The newest frame is alike to one grabbed from `ms` on: the page stood still since. A
    // page that shows the same a while after the last click has shown all of it, which is
    // enough to learn from (not to narrow a range: content that repeats can look alike while
    // it still moves).
    void stillSince(qint64 ms) { still_ = Still{grabMs_, ms}; }

    // The range of scrolls the wheel allows for a frame grabbed at `grabMs`, counting every
    // click seen until now; {0, Expected::kFar} when it turned by a distance not known (the
    // pixels of a click not learnt yet, clicks both ways); absent when it did not turn.
    // Narrow when the wheel rested around both grabs.
    std::optional<Stitcher::Expected> expected(qint64 grabMs) const;

    // The stitcher's verdict on the frame grabbed at `grabMs` (and how it was placed, when
    // appended), once every click that came before its grab has been seen. It leads to one
    // of the five below.
    void verdict(const Stitcher::Result &result, const Stitcher::Placement &placement,
                 qint64 grabMs);
    // Placed `shift` rows further than the reference, it becomes the reference; `sure` when
    // no other scroll explained it.
    void placed(qint64 grabMs, int shift, bool sure);
    // The page had not moved since the reference; it becomes the reference.
    void unchanged(qint64 grabMs);
    // ...and the frame is the reference's picture itself: the clicks it may not show yet
    // have not shown at all, so they came after it, as good as.
    void stoodStill(qint64 grabMs);
    // It becomes the reference at no known scroll (the first frame, a restart).
    void restarted(qint64 grabMs);
    // Not placed: the reference stays, and how far the page went is not known.
    void lost();

    // The wheel turned since the reference was grabbed (or so shortly before that it may not
    // show in it yet): a page that changed since moved because somebody scrolled it.
    bool turnedSinceReference() const;

    // The wheel turned so shortly before the grab of the frame of the newest verdict that the
    // page may still have been following it.
    bool settling() const { return lastClickMs_ > judgedMs_ - kSettleMs; }

    // The pixels one click scrolls, once learnt.
    std::optional<double> pixelsPerClick() const;

private:
    struct Click {
        qint64 ms;
        int sign;
    };
    // The clicks since the reference: those that surely came after its grab and long
    // enough before `grabMs` to have been shown, and all that may show.
    struct Counts {
        int least = 0;
        int most = 0;
        bool back = false; // some went the other way
    };
    std::optional<Counts> counts(qint64 grabMs) const;
    // How far the pixels of one click that showed in full may lie from pixelsPerClick().
    double restSpread(double perClick) const;
    void rebase(qint64 grabMs);
    // Learns at a frame grabbed with the wheel at rest, which becomes the new anchor.
    void rest(qint64 grabMs);
    // The page had shown every click by the grab at `grabMs`.
    bool atRest(qint64 grabMs) const;

    std::vector<Click> clicks_; // since a while before the reference's grab
    size_t afterReference_ = 0; // clicks from this index on came after the reference's grab
    qint64 referenceMs_ = 0;
    bool haveReference_ = false;
    qint64 starting_ = 0;
    qint64 grabMs_ = 0;
    qint64 judgedMs_ = 0; // the grab of the frame of the newest verdict
    struct Still {
        qint64 grabMs;
        qint64 sinceMs;
    };
    std::optional<Still> still_; // of the newest grab found standing still

    // Since the last frame grabbed at rest: its clicks, whether any went back, the rows
    // placed; invalid once a frame was not placed beyond doubt.
    bool anchored_ = false;
    int anchorClicks_ = 0;
    bool anchorBack_ = false;
    qint64 anchorRows_ = 0;
    qint64 lastClickMs_ = -1'000'000'000;
    std::vector<double> learnt_; // the newest observations of pixels per click
};

} // namespace vistrel::longshot
