#include "longshot/Stitcher.h"

#include "longshot/StitchChoice.h"
#include "longshot/StitchSearch.h"

#include <algorithm>
#include <vector>

namespace vistrel {

using namespace stitch;

namespace {

bool isWellFormed(const StitchFrame &frame)
{
    const auto h = size_t(std::max(frame.height, 0));
    return frame.width > 0 && frame.height > 0 && frame.pixels.width() == frame.width &&
           frame.pixels.height() == frame.height && frame.pixels.format() == QImage::Format_RGB32 &&
           frame.hashes.size() == h && frame.informative.size() == h;
}

} // namespace

QString Stitcher::Result::name() const
{
    switch (kind) {
    case Kind::Appended:
        return QStringLiteral("appended(%1)").arg(rows);
    case Kind::First:
        return QStringLiteral("first");
    case Kind::Unchanged:
        return QStringLiteral("unchanged");
    case Kind::NoMatch:
        return QStringLiteral("noMatch");
    case Kind::Backward:
        return QStringLiteral("backward");
    case Kind::SizeChanged:
        return QStringLiteral("sizeChanged");
    }
    return {};
}

Stitcher::Stitcher(const QColorSpace &colorSpace)
    : m_colorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb))
{
}

std::optional<Stitcher::Frame> Stitcher::makeFrame(const QImage &image) const
{
    return stitch::makeFrame(image, m_colorSpace);
}

void Stitcher::computeSegments(Frame &frame)
{
    stitch::computeSegments(frame);
}

Stitcher::Result Stitcher::add(const QImage &image, const std::optional<Expected> &expected)
{
    std::optional<Frame> frame = makeFrame(image);
    if (!frame)
        return Result::noMatch();
    return addFrame(std::move(*frame), expected);
}

Stitcher::Result Stitcher::addFrame(Frame frame, const std::optional<Expected> &expected)
{
    if (!isWellFormed(frame))
        return Result::noMatch();
    if (!m_last) {
        m_body = RowStore(qsizetype(frame.width) * 4);
        m_first = frame;
        m_last = std::move(frame);
        return Result::first();
    }
    const Frame &p = *m_last;
    if (frame.width != p.width || frame.height != p.height)
        return Result::sizeChanged();

    // A panel that stands still beside the page (a side bar in the region) agrees with
    // itself only where nothing moved, and may outweigh the few rows that did: the columns
    // that changed tell where the frame goes, or that the page went back. (That they did
    // not scroll, or cannot be placed, the whole frame tells as well: columns alike by
    // chance, as content that repeats shows them, look like a panel too.)
    std::optional<Decision> decided;
    if (const std::optional<ColumnSpan> moving = movingColumns(frame, p)) {
        Frame f = columnsOf(frame, moving->start, moving->end);
        Frame q = columnsOf(p, moving->start, moving->end);
        if (f.width > 0 && q.width > 0) {
            // The segments of the columns only where the exact search cannot tell.
            Decision inPart = match(f, q, expected);
            if (!inPart.byExact) {
                stitch::computeSegments(f);
                stitch::computeSegments(q);
                inPart = match(f, q, expected);
            }
            const QString where = QStringLiteral("（只比对会动的第 %1–%2 列）")
                                      .arg(moving->start)
                                      .arg(moving->end - 1);
            if (inPart.kind == Decision::Kind::Scrolled) {
                inPart.suffix += where;
                decided = std::move(inPart);
            } else if (inPart.kind == Decision::Kind::Backward) {
                inPart.debug += where;
                decided = std::move(inPart);
            }
        }
    }
    Decision d = decided ? std::move(*decided) : match(frame, p, expected);
    // The page stood still, though the wheel says that it moved: only where no more than a
    // caret changed. Otherwise the content that moved is what scrolled, and this frame, not
    // placed, must not become the reference (the rows it scrolled past would be lost).
    if (d.kind == Decision::Kind::Same && expected && expected->least > 0) {
        const std::optional<ColumnSpan> changed = changedColumns(frame, p);
        if (changed && changed->end - changed->start >= kFewestMovingColumns) {
            d.kind = Decision::Kind::NoMatch;
            d.debug = QStringLiteral("没找到滚动距离 ") + wheelSays(expected) +
                      QStringLiteral("画面却像没滚：") + d.debug;
        }
    }
    switch (d.kind) {
    case Decision::Kind::Identical:
        return Result::unchanged();
    case Decision::Kind::Scrolled:
        return accept(std::move(frame), d.shift, d.top, d.bottom, d.suffix, d.sure);
    case Decision::Kind::Same: {
        // The picture changed without scrolling (a caret, an animation): compare the
        // next frame with the newest picture.
        m_last = std::move(frame);
        m_lastDebug = d.debug;
        Result r = Result::unchanged();
        r.pictureChanged = true;
        return r;
    }
    case Decision::Kind::NoMatch:
        m_lastDebug = d.debug;
        return Result::noMatch();
    case Decision::Kind::Backward:
        m_lastDebug = d.debug;
        return Result::backward();
    }
    return Result::noMatch();
}

Stitcher::Decision Stitcher::match(const Frame &frame, const Frame &p,
                                   const std::optional<Expected> &expected)
{
    using Kind = Decision::Kind;
    Decision d;
    const int h = frame.height;
    int top = 0;
    while (top < h && frame.hashes[size_t(top)] == p.hashes[size_t(top)])
        ++top;
    if (top == h) {
        d.kind = Kind::Identical;
        d.top = h;
        d.byExact = true;
        return d;
    }
    int bottom = 0;
    while (bottom < h - top &&
           frame.hashes[size_t(h - 1 - bottom)] == p.hashes[size_t(h - 1 - bottom)])
        ++bottom;
    d.top = top;
    d.bottom = bottom;
    const int n = h - top - bottom;
    const QString head = QStringLiteral("顶部不动 %1 底部不动 %2 ").arg(top).arg(bottom);
    const auto scrolled = [&](int shift, int atTop, int atBottom, const QString &suffix,
                              bool sure) {
        d.kind = Kind::Scrolled;
        d.shift = shift;
        d.top = atTop;
        d.bottom = atBottom;
        d.suffix = suffix;
        d.sure = sure;
        return d;
    };
    const auto noMatch = [&](const QString &debug) {
        d.kind = Kind::NoMatch;
        d.debug = debug;
        return d;
    };

    if (n >= 7) {
        const int reach = n - (n < 48 ? 4 : n / 12);
        const std::vector<ExactCandidate> found = exactCandidates(frame, p, top, n, 1, reach);
        if (const ExactCandidate *best = bestExact(found)) {
            // Every shift that matches row for row explains the frame as well; so does any
            // multiple of a repetition of the content further on.
            std::vector<Explanation> asGood;
            for (const ExactCandidate &c : found) {
                if (c.shift != best->shift)
                    asGood.push_back({c.shift, 1.0 - c.ratio});
            }
            // (A repetition longer than the shifts tried shows in few rows: most of them
            // must then be informative.)
            std::vector<ExactCandidate> repeats =
                exactCandidates(p, p, top, n, kShortestPeriod, reach);
            if (repeats.empty())
                repeats =
                    exactCandidates(p, p, top, n, reach + 1, n - kPeriodRows, kPeriodRows / 2);
            const int period = repeats.empty() ? 0 : repeats.front().shift;
            const Choice choice =
                choose({best->shift, 1.0 - best->ratio}, asGood, period, reach, expected, true);
            d.byExact = true;
            if (!choice.shift)
                return noMatch(head + QStringLiteral("没找到滚动距离 ") + choice.why);
            return scrolled(*choice.shift, top, bottom, QString(), choice.alone);
        }
    }

    const LooseScan scan = looseScan(frame, p);
    const Loose &loose = scan.verdict;
    switch (loose.kind) {
    case Loose::Kind::Scrolled: {
        std::vector<Explanation> asGood;
        for (const Candidate &c : scan.candidates) {
            if (c.shift != loose.shift && c.score >= loose.score - kAsGood)
                asGood.push_back({c.shift, c.score});
        }
        const int period = loosePeriod(p, scan.top, scan.n, loose.score - kAsGood);
        // Rows alike but for one segment each (lines alike but for their numbers) score high
        // wherever such content repeats, also beyond the frame: a loose match convinces only
        // where many rows are alike to the pixel too.
        double alike = 0;
        for (const Candidate &c : scan.candidates) {
            if (c.shift == loose.shift)
                alike = c.alike;
        }
        const bool convincing = loose.score >= kConvincing && alike >= kConvincingRows;
        const Choice choice =
            choose({loose.shift, loose.score}, asGood, period, scan.reach, expected, convincing);
        if (!choice.shift) {
            return noMatch(QStringLiteral("顶部不动 %1 底部不动 %2 没找到滚动距离 ")
                               .arg(loose.top)
                               .arg(loose.bottom) +
                           choice.why);
        }
        return scrolled(*choice.shift, loose.top, loose.bottom,
                        QStringLiteral("（分段比对，吻合 %1%）").arg(percent(choice.score)),
                        choice.alone && convincing);
    }
    case Loose::Kind::Same: {
        // Content that repeats looks the same a whole repetition further on: the page stood
        // still only where the wheel cannot have turned that far. (Rows alike but for one
        // segment each, as lines alike but for their numbers are, look the same everywhere:
        // then the rows that changed at all are what may repeat.)
        const bool everyRow = scan.n == 0;
        const int period =
            loosePeriod(p, everyRow ? top : scan.top, everyRow ? n : scan.n, loose.score - kAsGood);
        if (period > 0 && !(expected && expected->most < period)) {
            return noMatch(
                head + QStringLiteral("没找到滚动距离 ") + wheelSays(expected) +
                QStringLiteral("不动（吻合 %1%）或滚动 %2 的倍数（内容每 %2 行重复）都对得上")
                    .arg(percent(loose.score))
                    .arg(period));
        }
        d.kind = Kind::Same;
        d.debug = QStringLiteral("内容没滚，只是画面变了（吻合 %1%）").arg(percent(loose.score));
        return d;
    }
    case Loose::Kind::None:
        break;
    }

    // Did the user scroll back? Then the old frame shows, further down, what the new one
    // shows; the stitched content stays as it is either way.
    const Loose back = looseMatch(p, frame);
    if (back.kind == Loose::Kind::Scrolled && back.shift >= 8) {
        d.kind = Kind::Backward;
        d.debug =
            QStringLiteral("往回滚了 %1（吻合 %2%）").arg(back.shift).arg(percent(back.score));
        return d;
    }
    return noMatch(head + QStringLiteral("没找到滚动距离 ") + loose.reason);
}

Stitcher::Result Stitcher::accept(Frame &&frame, int shift, int top, int bottom,
                                  const QString &suffix, bool sure)
{
    m_lastDebug =
        QStringLiteral("顶部不动 %1 底部不动 %2 滚动 %3").arg(top).arg(bottom).arg(shift) + suffix;
    if (m_footer == -1)
        m_footer = bottom;
    m_placement = {shift, sure};
    const int h = frame.height;
    const int f = std::min(h - 1, m_footer);
    const int end = h - f;
    const int start = std::max(end - shift, 0);
    int rows = end - start;
    // The frame that reaches the longest image allowed gives only the rows up to it.
    if (m_maxHeight > 0)
        rows = std::min(rows, m_maxHeight - totalHeight());
    if (rows > 0)
        m_body.append(frame.pixels.constScanLine(start), frame.pixels.bytesPerLine(), rows);
    m_last = std::move(frame);
    if (rows <= 0) {
        Result r = Result::unchanged();
        r.pictureChanged = true;
        return r;
    }
    return Result::appended(rows);
}

Stitcher::Loose Stitcher::looseMatch(const Frame &a, const Frame &b)
{
    return looseScan(a, b).verdict;
}

int Stitcher::totalHeight() const
{
    if (!m_first)
        return 0;
    if (m_footer < 0)
        return m_first->height;
    return m_first->height + m_body.rows();
}

void Stitcher::clear()
{
    m_first.reset();
    m_last.reset();
    m_body.clear();
    m_footer = -1;
    m_lastDebug.clear();
}

} // namespace vistrel
