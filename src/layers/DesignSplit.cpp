/*
 * Turns the design elements located by the AI service into cut-out layers, from the smallest box
 * to the largest. For each element, LayerDraft::design converts the box to pixels, snaps text to a
 * recognised line, pads and checks the area, and builds a mask from colour differences or, for
 * objects, from the segmenter as a fallback. Pixels claimed by earlier elements are then taken out
 * of the mask. An element that fails a step is skipped, and an error is thrown if none remains.
 * The claimed mask is the state carried between elements and finally goes to makeGuide.
 */
#include "layers/DesignSplit.h"

#include "ai/AIError.h"
#include "core/Localization.h"
#include "layers/LayerDraft.h"
#include "layers/LayerMasks.h"
#include "platform/ForegroundSegmenter.h"
#include "platform/TextRecognizer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vistrel {

namespace {

constexpr int textPadding = 4;
constexpr double snapIoU = 0.45;
constexpr int elementPadding = 5;
constexpr int minSide = 8;
constexpr double maxShare = 0.9;
constexpr int presence = 33;
constexpr int nameLength = 24;
// Mask levels gained per colour level beyond the threshold: 26 beyond gives 130, which counts as
// strong, and 51 beyond gives full coverage, 255.
constexpr int gain = 5;
constexpr int strongLevel = 129;

// Everything that reads box_2d relies on this: four values, each in thousandths of the image side.
bool hasValidBox(const AIClient::DesignElement &element)
{
    if (element.box_2d.size() != 4)
        return false;
    return std::all_of(element.box_2d.begin(), element.box_2d.end(),
                       [](int v) { return v >= 0 && v <= 1000; });
}

// An invalid box gets the largest value, so it sorts last and its missing entries are never read.
// The absolute values give a reversed box a normal area; usable rejects it later.
double boxArea(const AIClient::DesignElement &element)
{
    if (!hasValidBox(element))
        return std::numeric_limits<double>::max();
    const auto &b = element.box_2d;
    return std::abs(double(b[2]) - b[0]) * std::abs(double(b[3]) - b[1]);
}

} // namespace

namespace DesignSplit {

QList<QRect> textBoxes(const QList<QRectF> &lines, QSize size)
{
    QList<QRect> boxes;
    const QRect extent(QPoint(0, 0), size);
    for (const QRectF &line : lines) {
        const QRectF grown = line.adjusted(-textPadding, -textPadding, textPadding, textPadding);
        // Rounds outwards to whole pixels and clips to the image. A line from 10.4 to 50.2 grows
        // to 6.4 to 54.2 and becomes 6 to 55.
        boxes.append(grown.toAlignedRect() & extent);
    }
    return boxes;
}

// Recognition is optional: without a recogniser, or when it fails, the list is empty and text
// elements keep the box given by the service.
QList<QRect> textBoxes(const QImage &working, TextRecognizer *recognizer)
{
    if (!recognizer)
        return {};
    const Recognition found =
        recognizer->recognize(working, {QStringLiteral("zh-Hans"), QStringLiteral("en-US")});
    if (!found.ok())
        return {};
    QList<QRectF> lines;
    for (const RecognizedLine &line : found.lines)
        lines.append(line.box);
    return textBoxes(lines, working.size());
}

double iou(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.intersected(b);
    if (both.isEmpty())
        return 0;
    const double shared = both.width() * both.height();
    const double total = a.width() * a.height() + b.width() * b.height() - shared;
    return total > 0 ? shared / total : 0;
}

// Small elements go first so that they can claim their pixels before a larger one behind them. The
// stable sort keeps the given order for equal areas.
QList<AIClient::DesignElement> ordered(QList<AIClient::DesignElement> elements)
{
    std::stable_sort(elements.begin(), elements.end(),
                     [](const AIClient::DesignElement &a, const AIClient::DesignElement &b) {
                         return boxArea(a) < boxArea(b);
                     });
    return elements;
}

bool usable(const AIClient::DesignElement &element)
{
    if (element.kind != QLatin1String("text") && element.kind != QLatin1String("object"))
        return false;
    if (!hasValidBox(element))
        return false;
    const auto &b = element.box_2d;
    return b[0] < b[2] && b[1] < b[3];
}

// The box holds top, left, bottom, right, so the vertical value comes first. {100, 200, 300, 600}
// on a 1000 × 500 image gives x 200, y 50, width 400, height 100. Call it only for a box that
// usable has accepted.
QRectF elementRect(const AIClient::DesignElement &element, QSize size)
{
    const auto &b = element.box_2d;
    const double w = size.width(), h = size.height();
    return QRectF(b[1] * w / 1000, b[0] * h / 1000, (b[3] - b[1]) * w / 1000,
                  (b[2] - b[0]) * h / 1000);
}

// Replaces the rectangle with the best overlapping text box if the match is close enough. Two 10 ×
// 10 boxes offset by 3 score 70 / 130 = 0.54 and snap; offset by 5 they score 0.33 and the
// rectangle stays.
QRectF snapped(const QRectF &rect, const QList<QRect> &textBoxes)
{
    double best = -1;
    QRectF bestBox;
    for (const QRect &box : textBoxes) {
        const double value = iou(rect, QRectF(box));
        if (value > best) {
            best = value;
            bestBox = QRectF(box);
        }
    }
    return best > snapIoU ? bestBox : rect;
}

// The padding also leaves a rim around the element for colorMask to probe. After clipping, an area
// with a side under 8 pixels is refused, as is one that covers 90% of the image or more: on 1000 ×
// 500 that is 450000 pixels.
std::optional<QRect> finalRect(const QRectF &rect, QSize size)
{
    const QRect r = rect.adjusted(-elementPadding, -elementPadding, elementPadding, elementPadding)
                        .toAlignedRect() &
                    QRect(QPoint(0, 0), size);
    if (r.width() < minSide || r.height() < minSide)
        return std::nullopt;
    if (double(r.width()) * r.height() >= maxShare * size.width() * size.height())
        return std::nullopt;
    return r;
}

std::optional<QImage> colorMask(const QImage &crop, bool text)
{
    // This format lets the scan lines below be read directly as QRgb values.
    const QImage rgb = crop.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    if (w < 1 || h < 1)
        return std::nullopt;
    const std::array<QPoint, 8> probes = {
        QPoint(0, 0),     QPoint(w - 1, 0),     QPoint(0, h - 1), QPoint(w - 1, h - 1),
        QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)};
    std::array<std::array<int, 8>, 3> values{};
    for (size_t i = 0; i < probes.size(); ++i) {
        const QRgb p = rgb.pixel(probes[i]);
        values[0][i] = qRed(p);
        values[1][i] = qGreen(p);
        values[2][i] = qBlue(p);
    }
    std::array<int, 3> background{};
    for (size_t c = 0; c < 3; ++c) {
        std::sort(values[c].begin(), values[c].end());
        // The upper median of the eight corner and edge probes, per channel. Up to three probes
        // that hit the element itself do not move it out of the background's range.
        background[c] = values[c][4];
    }
    const int threshold = text ? 22 : 25;
    QImage mask(w, h, QImage::Format_Grayscale8);
    qint64 strong = 0;
    for (int y = 0; y < h; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = mask.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int d = std::max({std::abs(qRed(in[x]) - background[0]),
                                    std::abs(qGreen(in[x]) - background[1]),
                                    std::abs(qBlue(in[x]) - background[2])});
            const int v = (d - threshold) * gain;
            out[x] = uchar(std::clamp(v, 0, 255));
            strong += v >= strongLevel;
        }
    }
    const qint64 n = qint64(w) * h;
    // The two limits meet at 800 pixels, where 1% is 8. A crop of 10000 pixels needs more than 100
    // strong ones and fewer than 9500: too few means nothing stands out, too many that the guessed
    // background does not fit.
    const qint64 least = n < 800 ? 8 : n / 100;
    if (strong <= least || strong >= n * 95 / 100)
        return std::nullopt;
    return mask;
}

std::optional<QImage> objectMask(const QImage &crop, const ForegroundSegmenter &segmenter)
{
    const ForegroundInstances found = segmenter.segment(crop);
    if (found.isEmpty())
        return std::nullopt;
    // An element becomes one layer, so all instances found in the crop are merged into one mask.
    return found.mask(found.allInstances());
}

// Returns nothing for a blank name, in which case the editor shows a numbered title. The cut falls
// on a character boundary, so no emoji or accent is split.
std::optional<QString> layerName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Characters as the user sees them: an emoji or an accented letter counts once.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    qsizetype end = 0;
    while (count < nameLength) {
        const qsizetype next = graphemes.toNextBoundary();
        // The finder returns -1 at the end of the text, so a name of up to 24 characters is kept
        // whole.
        if (next < 0)
            break;
        end = next;
        ++count;
    }
    return trimmed.left(end);
}

} // namespace DesignSplit

LayerDraft LayerDraft::design(const QImage &input, const QList<AIClient::DesignElement> &elements,
                              const LayerServices &services)
{
    using namespace DesignSplit;
    // Checked up front because the segmenter is dereferenced further down without another test.
    requireSegmenter(services);
    const QImage working = workingImage(input);
    if (working.isNull())
        throw AIError(L(QStringLiteral("无法读取要拆分的图片")));
    const QSize size = working.size();
    const QList<QRect> lines = textBoxes(working, services.recognizer.get());

    QImage claimed(size, QImage::Format_Grayscale8);
    claimed.fill(0);
    QList<LayerSubject> subjects;
    for (const AIClient::DesignElement &element : ordered(elements)) {
        if (!usable(element))
            continue;
        const bool isText = element.kind == QLatin1String("text");
        QRectF rect = elementRect(element, size);
        if (isText && !lines.isEmpty())
            rect = snapped(rect, lines);
        const std::optional<QRect> area = finalRect(rect, size);
        if (!area)
            continue;
        const QImage crop = working.copy(*area);
        if (crop.isNull())
            continue;
        std::optional<QImage> mask = colorMask(crop, isText);
        // Only objects fall back to the segmenter; text without a usable colour mask is skipped.
        if (!mask && !isText)
            mask = objectMask(crop, *services.segmenter);
        if (!mask)
            continue;
        // Smaller elements came first and keep their pixels.
        const QImage exclusive =
            LayerMasks::without(LayerMasks::placed(size, *mask, area->topLeft()), claimed);
        // Little or nothing is left of this element once the smaller ones have kept their pixels.
        if (LayerMasks::maximum(exclusive, *area) < presence)
            continue;
        // The exclusive mask has the size of the whole image, so it is cut back to the area to
        // match the crop.
        const QImage image = LayerMasks::cutOut(crop, exclusive.copy(*area));
        if (image.isNull())
            continue;
        subjects.append({image, QRectF(*area), layerName(element.name)});
        // Claimed only after the layer is added, so a skipped element leaves its pixels to the
        // larger ones that follow.
        LayerMasks::unite(claimed, exclusive);
    }
    if (subjects.isEmpty())
        throw AIError(L(QStringLiteral("没有提取到可移动的设计元素，可改用按前景拆分")));
    return makeGuide(working, subjects, claimed);
}

} // namespace vistrel
