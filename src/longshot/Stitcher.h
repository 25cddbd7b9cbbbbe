#pragma once

#include "longshot/RowStore.h"
#include "longshot/StitchFrame.h"

#include <QColorSpace>
#include <QImage>
#include <QString>

#include <limits>
#include <optional>

namespace vistrel {

// Joins the successive captures of one scrolling region into one tall image. Every frame
// is matched against the previous placed one: when its content moved up, the rows that
// scrolled into view are appended; rows that stay put at the bottom (a status bar) are
// found at the first match and put back once, at the bottom of the result. Horizontal
// captures are transposed by the caller, so the stitcher only works top to bottom.
//
// Single-threaded: one stitcher per capture run, used by one thread at a time (the capture
// hands it to a thread of the work pool for each frame). The static operations keep no state
// and may run anywhere.
class Stitcher {
public:
    using Frame = StitchFrame;
    static constexpr int K = StitchFrame::K;

    // The verdict on one added frame.
    struct Result {
        enum class Kind { Appended, First, Unchanged, NoMatch, Backward, SizeChanged };
        Kind kind = Kind::NoMatch;
        int rows = 0; // rows appended, for Appended only
        // Unchanged only: the picture changed, though not by a scroll that could be told (a
        // caret, an animation) or with no row left to add, unlike a frame alike to the last
        // row for row.
        bool pictureChanged = false;

        static Result appended(int rows) { return {Kind::Appended, rows}; }
        static Result first() { return {Kind::First, 0}; }
        static Result unchanged() { return {Kind::Unchanged, 0}; }
        static Result noMatch() { return {Kind::NoMatch, 0}; }
        static Result backward() { return {Kind::Backward, 0}; }
        static Result sizeChanged() { return {Kind::SizeChanged, 0}; }

        // Results are alike when their kind and rows are.
        bool operator==(const Result &o) const { return kind == o.kind && rows == o.rows; }
        // The name written to the capture log: "appended(120)", "first", "unchanged",
        // "noMatch", "backward", "sizeChanged".
        QString name() const;
    };

    // The outcome of the tolerant search.
    struct Loose {
        enum class Kind { Scrolled, Same, None };
        Kind kind = Kind::None;
        int shift = 0;
        int top = 0;
        int bottom = 0;
        double score = 0;
        QString reason; // for None

        static Loose scrolled(int shift, int top, int bottom, double score)
        {
            return {Kind::Scrolled, shift, top, bottom, score, {}};
        }
        static Loose same(double score) { return {Kind::Same, 0, 0, 0, score, {}}; }
        static Loose none(const QString &reason) { return {Kind::None, 0, 0, 0, 0, reason}; }
    };

    // An invalid colour space stands for sRGB.
    explicit Stitcher(const QColorSpace &colorSpace = QColorSpace(QColorSpace::SRgb));

    // The colour space of every frame and of every image made here.
    const QColorSpace &colorSpace() const { return m_colorSpace; }

    // The analysis of one capture in this stitcher's colour space; absent when the image
    // has no pixels.
    std::optional<Frame> makeFrame(const QImage &image) const;
    static void computeSegments(Frame &frame);

    // What the wheel says of the scroll since the frame last placed, in rows: the content
    // moved at least `least` and at most `most` rows up. A wheel that turned by an unknown
    // distance says {0, kFar}: the page may have gone past every overlap.
    struct Expected {
        static constexpr int kFar = std::numeric_limits<int>::max();
        int least = 0;
        int most = 0;
        bool operator==(const Expected &) const = default;
    };

    // How the last appended frame was placed: the scroll in rows, and whether that scroll
    // and no other explained it, convincingly (what teaches how far the wheel moves).
    struct Placement {
        int shift = 0;
        bool sure = false;
    };

    // Adds one capture of the region. A capture that cannot be analysed is noMatch and
    // changes nothing. A frame that several scrolls explain about equally (content that
    // repeats) is placed only where `expected` singles one of them out, else it is noMatch;
    // a loose match that `expected` contradicts, or whose scroll may have gone past every
    // overlap, is noMatch too. Never a guess. Beside columns that stand still and show
    // something (a side panel in the region), the columns that changed tell where the frame
    // goes; a picture that looks as if it stood still after the wheel must have moved it is
    // noMatch, unless no more than a caret changed.
    Result add(const QImage &image, const std::optional<Expected> &expected = std::nullopt);
    Result addFrame(Frame frame, const std::optional<Expected> &expected = std::nullopt);
    const Placement &lastPlacement() const { return m_placement; }

    // The stitched image grows no taller than this (0: no limit); the rows of the frame
    // that reaches it are cut there.
    void setMaxHeight(int rows) { m_maxHeight = rows; }

    // Tolerant comparison of two frames of one size: a shift s means that row y of a shows
    // what row y + s of b showed.
    static Loose looseMatch(const Frame &a, const Frame &b);

    bool hasFirst() const { return m_first.has_value(); }
    const Frame *first() const { return m_first ? &*m_first : nullptr; }
    const Frame *last() const { return m_last ? &*m_last : nullptr; }
    int bodyRows() const { return m_body.rows(); }
    // Rows that stay fixed at the bottom; -1 until the first match.
    int footer() const { return m_footer; }
    // The height of the image that makeImage() would return; 0 before the first frame.
    int totalHeight() const;
    // A one-line explanation of the last decision, for the capture log (not localized).
    const QString &lastDebug() const { return m_lastDebug; }

    // The whole stitched image (opaque Format_RGB32); null before the first frame or when
    // memory runs out. The stitcher keeps its rows, so this briefly needs two copies.
    QImage makeImage() const;
    // The whole stitched image, transposed back when asked (for a horizontal capture),
    // built while the stitcher releases its rows: the peak stays near one copy of the
    // result. The stitcher is empty afterwards, as a new one.
    QImage takeImage(bool transposed = false);
    // The last rows of the stitched image without the fixed bottom rows, at most maxRows,
    // for the live preview; null when there is nothing to show.
    QImage tailImage(int maxRows) const;

    // Settling test: two captures that are practically identical (at least 90 % of every
    // sixth row equal byte for byte).
    static bool nearlySame(const QImage &a, const QImage &b);
    // The image mirrored across its main diagonal (w x h becomes h x w), opaque, in the
    // given colour space; null when it cannot be made.
    static QImage transpose(const QImage &image, const QColorSpace &colorSpace);

private:
    // What the matching of a frame against the last placed one decided, before any of it is
    // carried out.
    struct Decision {
        enum class Kind { Identical, Scrolled, Same, NoMatch, Backward };
        Kind kind = Kind::NoMatch;
        int shift = 0;
        int top = 0;
        int bottom = 0;
        QString suffix; // for Scrolled
        bool sure = false;
        QString debug;
        bool byExact = false; // the exact search decided
    };
    static Decision match(const Frame &frame, const Frame &p,
                          const std::optional<Expected> &expected);
    Result accept(Frame &&frame, int shift, int top, int bottom, const QString &suffix, bool sure);
    QImage newImage(int width, int height) const;
    void clear();

    QColorSpace m_colorSpace;
    std::optional<Frame> m_first;
    std::optional<Frame> m_last;
    RowStore m_body;
    int m_footer = -1;
    int m_maxHeight = 0;
    Placement m_placement;
    QString m_lastDebug;
};

} // namespace vistrel
