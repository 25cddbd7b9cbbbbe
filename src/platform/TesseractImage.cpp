#include "platform/TesseractImage.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace vistrel::tess {

namespace {

// The sample that decides the script: a few whole lines (cut in the gaps between lines),
// at most this tall and this wide. Each script group reads only the sample, so the choice
// costs a small part of the recognition itself.
constexpr int kSampleLines = 3;
constexpr int kSampleHeight = 96;
constexpr int kSampleWidth = 800;
// The lines the page layout found that choose the script: at most this many, and at most
// this wide each (the start of a longer line).
constexpr qsizetype kLayoutSampleLines = 6;
constexpr int kLayoutSampleWidth = 480;
// Margin added on a side where ink comes this close to the edge: text that touches the
// edge is read poorly. Sides with room of their own get nothing: a margin added there
// changes how the engine cuts the lines (it dropped the start of lines and read a quote
// mark before others).
constexpr int kMargin = 10;
constexpr int kInkNearEdge = 2;
// At most this many plain lines along each edge are taken for a frame.
constexpr int kFrameLines = 8;

// An image the engine takes: 8-bit grey on white (transparent parts become white), no
// larger than the engine handles.
QImage engineImage(const QImage &image)
{
    // Pixel for pixel: a capture of a scaled screen has a device pixel ratio above 1, and
    // painted as it is the text would shrink to its size in points.
    QImage source = image;
    source.setDevicePixelRatio(1);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
    }
    const qint64 pixels = qint64(flat.width()) * flat.height();
    if (pixels > kMaxPixels || flat.width() > kMaxSide || flat.height() > kMaxSide) {
        const double byArea = std::sqrt(double(kMaxPixels) / double(pixels));
        const double bySide = double(kMaxSide) / std::max(flat.width(), flat.height());
        const double factor = std::min({byArea, bySide, 1.0});
        flat = flat.scaled(std::max(1, int(flat.width() * factor)),
                           std::max(1, int(flat.height() * factor)), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// The most common grey of the image: its background (not the grey of its border, which is
// often the frame of a window or the desktop around it).
int backgroundGrey(const QImage &grey)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    return int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

// The best window of `size` consecutive entries by their sum; its start.
int bestWindow(const std::vector<int> &counts, int begin, int end, int size)
{
    if (end - begin <= size)
        return begin;
    long sum = 0;
    for (int i = begin; i < begin + size; ++i)
        sum += counts[size_t(i)];
    long best = sum;
    int bestStart = begin;
    for (int i = begin + size; i < end; ++i) {
        sum += counts[size_t(i)] - counts[size_t(i - size)];
        if (sum > best) {
            best = sum;
            bestStart = i - size + 1;
        }
    }
    return bestStart;
}

} // namespace

Prepared prepare(const QImage &source)
{
    Prepared prepared;
    QImage grey = engineImage(source);
    prepared.scale = double(grey.width()) / source.width();
    const int background = backgroundGrey(grey);
    prepared.background = background;
    const int w = grey.width();
    const int h = grey.height();

    // A selection often takes in a few pixels of a window frame or of the desktop: plain
    // lines along an edge in another grey than the background. The engine reads them as
    // characters or lets them cut into the text, so they become background too. A line is
    // plain when nearly all of it has one grey: a frame often ends before the edge of the
    // selection, or meets the frame of another part in a corner.
    const auto plainLine = [&](int x0, int y0, int dx, int dy, int length) {
        std::array<int, 256> histogram{};
        for (int i = 0; i < length; ++i)
            ++histogram[grey.constScanLine(y0 + i * dy)[x0 + i * dx]];
        const int mode =
            int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        if (std::abs(mode - background) <= 40)
            return false;
        int near = 0;
        for (int v = std::max(0, mode - 12); v <= std::min(255, mode + 12); ++v)
            near += histogram[size_t(v)];
        return near * 10 >= length * 9;
    };
    const auto paint = [&](int x0, int y0, int dx, int dy, int length) {
        for (int i = 0; i < length; ++i)
            grey.scanLine(y0 + i * dy)[x0 + i * dx] = uchar(background);
    };
    // Measured on all four sides first, so that a painted side does not hide the next.
    const auto depth = [&](auto lineAt, int limit) {
        int n = 0;
        while (n < kFrameLines && n < limit / 2 && lineAt(n))
            ++n;
        return n;
    };
    const int top = depth([&](int i) { return plainLine(0, i, 1, 0, w); }, h);
    const int bottom = depth([&](int i) { return plainLine(0, h - 1 - i, 1, 0, w); }, h);
    const int left = depth([&](int i) { return plainLine(i, 0, 0, 1, h); }, w);
    const int right = depth([&](int i) { return plainLine(w - 1 - i, 0, 0, 1, h); }, w);
    for (int i = 0; i < top; ++i)
        paint(0, i, 1, 0, w);
    for (int i = 0; i < bottom; ++i)
        paint(0, h - 1 - i, 1, 0, w);
    for (int i = 0; i < left; ++i)
        paint(i, 0, 0, 1, h);
    for (int i = 0; i < right; ++i)
        paint(w - 1 - i, 0, 0, 1, h);

    const auto inkIn = [&](int x0, int y0, int width, int height) {
        for (int y = y0; y < y0 + height; ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = x0; x < x0 + width; ++x) {
                if (std::abs(int(row[x]) - background) > kInk)
                    return true;
            }
        }
        return false;
    };
    const int near = std::min({kInkNearEdge, w, h});
    const int padLeft = inkIn(0, 0, near, h) ? kMargin : 0;
    const int padRight = inkIn(w - near, 0, near, h) ? kMargin : 0;
    const int padTop = inkIn(0, 0, w, near) ? kMargin : 0;
    const int padBottom = inkIn(0, h - near, w, near) ? kMargin : 0;
    prepared.origin = QPoint(padLeft, padTop);
    if (!padLeft && !padRight && !padTop && !padBottom) {
        prepared.grey = grey;
        return prepared;
    }
    QImage padded(w + padLeft + padRight, h + padTop + padBottom, QImage::Format_Grayscale8);
    padded.fill(QColor(background, background, background));
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.scanLine(y + padTop) + padLeft, grey.constScanLine(y), size_t(w));
    prepared.grey = padded;
    return prepared;
}

// The sample that decides the script: up to kSampleLines neighbouring lines of text with the
// most ink, cut in the blank rows around them, at most kSampleHeight × kSampleWidth pixels.
bool ownSample(const QImage &grey)
{
    return grey.height() <= kSampleHeight && grey.width() <= kSampleWidth;
}

QList<QRect> sampleLines(const QList<QRect> &all, const QList<int> &blocks)
{
    std::map<int, int> linesOfBlock;
    for (const int block : blocks)
        ++linesOfBlock[block];
    QList<QRect> lines;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (linesOfBlock[blocks.value(i)] >= 2)
            lines.append(all[i]);
    }
    if (lines.size() < 2)
        lines = all;
    std::vector<int> heights;
    for (const QRect &line : lines)
        heights.push_back(line.height());
    if (heights.empty())
        return {};
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    const int typical = heights[heights.size() / 2];
    QList<QRect> text;
    for (const QRect &line : lines) {
        if (line.height() * 2 >= typical && line.height() <= typical * 2 &&
            line.width() >= line.height() && line.height() >= 4)
            text.append(line);
    }
    if (text.size() <= kLayoutSampleLines)
        return text;
    QList<QRect> spread;
    for (qsizetype i = 0; i < kLayoutSampleLines; ++i)
        spread.append(text[i * (text.size() - 1) / (kLayoutSampleLines - 1)]);
    return spread;
}

namespace {

constexpr int kSamplePad = 8;

// The parts of the grey image that linesSample cuts out for the lines.
QList<QRect> sampleCuts(const QImage &grey, const QList<QRect> &lines)
{
    QList<QRect> cuts;
    for (const QRect &line : lines) {
        QRect cut = line.adjusted(-2, -2, 2, 2) & grey.rect();
        cut.setWidth(std::min(cut.width(), kLayoutSampleWidth));
        cuts.append(cut);
    }
    return cuts;
}

} // namespace

QList<QRect> linesSamplePlaces(const QImage &grey, const QList<QRect> &lines)
{
    QList<QRect> places;
    int y = kSamplePad;
    for (const QRect &cut : sampleCuts(grey, lines)) {
        places.append(QRect(kSamplePad, y, cut.width(), cut.height()));
        y += cut.height() + std::max(kSamplePad, cut.height() / 2);
    }
    return places;
}

QImage linesSample(const QImage &grey, int background, const QList<QRect> &lines)
{
    const QList<QRect> cuts = sampleCuts(grey, lines);
    const QList<QRect> places = linesSamplePlaces(grey, lines);
    int width = 0;
    int height = kSamplePad;
    for (const QRect &cut : cuts) {
        width = std::max(width, cut.width());
        height += cut.height() + std::max(kSamplePad, cut.height() / 2);
    }
    QImage sample(width + 2 * kSamplePad, height, QImage::Format_Grayscale8);
    sample.fill(uint(background));
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const QRect &cut = cuts[i];
        for (int row = 0; row < cut.height(); ++row)
            std::memcpy(sample.scanLine(places[i].top() + row) + kSamplePad,
                        grey.constScanLine(cut.top() + row) + cut.left(), size_t(cut.width()));
    }
    return sample;
}

QRect sampleBand(const QImage &grey, int background)
{
    const int w = grey.width();
    const int h = grey.height();
    if (ownSample(grey))
        return grey.rect();
    std::vector<int> rowInk(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (std::abs(int(row[x]) - background) > kInk)
                ++rowInk[size_t(y)];
        }
    }
    // Lines of text: runs of rows with ink.
    struct Run {
        int top;
        int bottom; // exclusive
        long ink;
    };
    std::vector<Run> runs;
    for (int y = 0; y < h;) {
        if (!rowInk[size_t(y)]) {
            ++y;
            continue;
        }
        Run run{y, y, 0};
        while (y < h && rowInk[size_t(y)])
            run.ink += rowInk[size_t(y++)];
        run.bottom = y;
        runs.push_back(run);
    }
    int top = 0;
    int bottom = std::min(h, kSampleHeight);
    long bestInk = -1;
    for (size_t first = 0; first < runs.size(); ++first) {
        long ink = 0;
        for (size_t last = first; last < runs.size() && last < first + kSampleLines; ++last) {
            // Half of the blank rows above the first line and below the last one go with
            // the sample.
            const int above = first ? (runs[first].top - runs[first - 1].bottom) / 2 : 0;
            const int below =
                last + 1 < runs.size() ? (runs[last + 1].top - runs[last].bottom) / 2 : 0;
            const int from = std::max(0, runs[first].top - std::min(above, 8));
            const int to = std::min(h, runs[last].bottom + std::min(below, 8));
            if (to - from > kSampleHeight)
                break;
            ink += runs[last].ink;
            if (ink > bestInk) {
                bestInk = ink;
                top = from;
                bottom = to;
            }
        }
    }
    if (bestInk < 0) {
        // No line fits (text larger than the sample, or pictures): the band of rows with
        // the most ink.
        top = bestWindow(rowInk, 0, h, std::min(h, kSampleHeight));
        bottom = top + std::min(h, kSampleHeight);
    }
    std::vector<int> columnInk(size_t(w), 0);
    for (int y = top; y < bottom; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (std::abs(int(row[x]) - background) > kInk)
                ++columnInk[size_t(x)];
        }
    }
    const int width = std::min(w, kSampleWidth);
    return QRect(bestWindow(columnInk, 0, w, width), top, width, bottom - top);
}

QList<int> bandCuts(const QImage &grey, int background, const QList<QRect> &lines, int bands,
                    int leastLines)
{
    QList<QRect> sorted = lines;
    std::sort(sorted.begin(), sorted.end(),
              [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    // The gaps between the lines: after line i - 1 (and every line above it) ends, before
    // line i starts, with the number of lines above.
    struct Gap {
        int top = 0;
        int bottom = 0;
        qsizetype above = 0;
    };
    std::vector<Gap> gaps;
    int reached = -1;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i].top() > reached + 1)
            gaps.push_back({reached + 1, sorted[i].top() - 1, i});
        reached = std::max(reached, sorted[i].bottom());
    }
    // A row to cut along has no ink but that of strokes down longer than a few lines (the
    // frame of a view, a rule beside the text), which no reading misses.
    std::vector<int> heights;
    for (const QRect &line : sorted)
        heights.push_back(line.height());
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    const int lineHeight = heights.empty() ? 0 : heights[heights.size() / 2];
    const auto ink = [&](int x, int y) { return isInk(grey, x, y, background); };
    // The length of the run of ink through (x, y) along (dx, dy), up to `enough`.
    const auto run = [&](int x, int y, int dx, int dy, int enough) {
        int length = 1;
        for (int step : {-1, 1}) {
            for (int i = 1; length < enough; ++i) {
                const int u = x + step * dx * i;
                const int v = y + step * dy * i;
                if (u < 0 || v < 0 || u >= grey.width() || v >= grey.height() || !ink(u, v))
                    break;
                ++length;
            }
        }
        return length;
    };
    const int longDown = lineHeight * 5 / 2;
    const auto blankRow = [&](int y) {
        if (y < 0 || y >= grey.height())
            return false;
        for (int x = 0; x < grey.width(); ++x) {
            if (ink(x, y) && run(x, y, 0, 1, longDown) < longDown)
                return false;
        }
        return true;
    };
    // Above the first line and below the last one, the engine reads a title bar's icons and
    // buttons, or a status bar, differently in a band than in the whole image: such selections
    // are read whole. Frames (long strokes down or across) do not count.
    if (sorted.isEmpty())
        return {};
    const int longAcross = lineHeight * 5;
    const auto onlyStrokes = [&](int from, int to) {
        for (int y = std::max(0, from); y <= std::min(grey.height() - 1, to); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                if (ink(x, y) && run(x, y, 0, 1, longDown) < longDown &&
                    run(x, y, 1, 0, longAcross) < longAcross)
                    return false;
            }
        }
        return true;
    };
    if (!onlyStrokes(0, sorted.front().top() - 1) || !onlyStrokes(reached + 1, grey.height() - 1))
        return {};
    // The blank row nearest a gap's middle, or -1.
    const auto cutIn = [&](const Gap &gap) {
        const int middle = (gap.top + gap.bottom) / 2;
        for (int d = 0; d <= (gap.bottom - gap.top) / 2 + 1; ++d) {
            for (int y : {middle - d, middle + d}) {
                if (y >= gap.top && y <= gap.bottom && blankRow(y))
                    return y;
            }
        }
        return -1;
    };
    QList<int> cuts;
    qsizetype lastAbove = 0;
    for (int band = 1; band < bands; ++band) {
        const double wanted = double(sorted.size()) * band / bands;
        // The gaps that leave enough lines on either side, nearest the even share first.
        std::vector<const Gap *> candidates;
        for (const Gap &gap : gaps) {
            if (gap.above - lastAbove >= leastLines && sorted.size() - gap.above >= leastLines)
                candidates.push_back(&gap);
        }
        std::stable_sort(
            candidates.begin(), candidates.end(), [wanted](const Gap *a, const Gap *b) {
                return std::abs(double(a->above) - wanted) < std::abs(double(b->above) - wanted);
            });
        const Gap *chosen = nullptr;
        int cut = -1;
        for (const Gap *gap : candidates) {
            if ((cut = cutIn(*gap)) >= 0) {
                chosen = gap;
                break;
            }
        }
        if (!chosen)
            break;
        cuts.append(cut);
        lastAbove = chosen->above;
    }
    return cuts;
}

QImage doubled(const QImage &grey)
{
    return grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace vistrel::tess
