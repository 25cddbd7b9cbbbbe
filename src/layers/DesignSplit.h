#pragma once

#include "ai/DesignElements.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

// The steps of the design-element split (LayerDraft::design): element boxes located by the
// AI service become layers, text boxes snapped to recognized text lines, each with a mask
// of its own. Rectangles are in working-image pixels, origin top left. Pure functions
// except textBoxes() and objectMask(), which run the recognizer and the segmenter they are
// given; any thread.
namespace vistrel {
class ForegroundSegmenter;
class TextRecognizer;
} // namespace vistrel

namespace vistrel::DesignSplit {

// The recognized text lines of the working image, each box grown by 4 pixels, rounded
// outwards and kept inside the image; none without a recognizer or when it fails.
QList<QRect> textBoxes(const QImage &working, TextRecognizer *recognizer);
QList<QRect> textBoxes(const QList<QRectF> &lines, QSize size);

// Intersection over union; 0 for boxes that do not overlap.
double iou(const QRectF &a, const QRectF &b);

// The elements smallest box first (a stable order); an element whose box is not four
// numbers within 0…1000 sorts last.
QList<AIClient::DesignElement> ordered(QList<AIClient::DesignElement> elements);
// Kind exactly "text" or "object" and a box of four numbers within 0…1000 of positive size.
bool usable(const AIClient::DesignElement &element);
// The element's box (thousandths) in pixels of an image of the size.
QRectF elementRect(const AIClient::DesignElement &element, QSize size);
// The text box of the highest IoU (the earliest of equals) when it is above 0.45, else rect.
QRectF snapped(const QRectF &rect, const QList<QRect> &textBoxes);
// The rectangle grown by 5, rounded outwards and kept inside the image; none when smaller
// than 8 × 8 or covering 90 % of the image or more.
std::optional<QRect> finalRect(const QRectF &rect, QSize size);

// The mask of one element's crop from its colour difference to the crop's border colour
// (thresholds 22 for text, 25 for objects); none when too few or too many pixels stand out.
std::optional<QImage> colorMask(const QImage &crop, bool text);
// The crop's foreground instances together; none when there are none.
std::optional<QImage> objectMask(const QImage &crop, const ForegroundSegmenter &segmenter);

// The name trimmed and cut to 24 characters; none when nothing is left.
std::optional<QString> layerName(const QString &name);

} // namespace vistrel::DesignSplit
