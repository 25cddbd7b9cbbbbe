#pragma once

#include "annotate/Vocabulary.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

namespace vistrel {

namespace gfx {
class Context;
}

class Annotation;
// Annotations are shared: the overlay's list, the live view and the undo and erase logs
// hold the same objects.
using AnnotationRef = std::shared_ptr<Annotation>;

// One mark on a capture. Points are in the overlay's y-up points; draw() paints in the
// user space of the context it is given, so the same code paints the live overlay and the
// final image. Main thread only.
class Annotation {
public:
    Annotation(Tool tool, const QColor &color, qreal width);
    // With a given seed (never 0; a 0 is replaced by 1), for reproducing a drawing.
    Annotation(Tool tool, const QColor &color, qreal width, quint64 seed);
    static AnnotationRef make(Tool tool, const QColor &color, qreal width);

    const Tool tool;
    QColor color;
    qreal width; // stroke width; brush width for mosaic; badge radius for number
    // rect, ellipse, diamond, arrow, line: drag start and current end; pen, mosaic: every
    // sample; text: the box's top-left corner; number: the badge's anchor.
    QList<QPointF> points;
    QString text;
    qint64 fontIndex = 0;
    qreal fontSize = 26;
    TextStyle style = TextStyle::bold;
    qint64 number = 0;
    NumberStyle numberStyle = NumberStyle::solid;
    bool sketch = false;
    const quint64 seed;
    ArrowHead arrowHead = ArrowHead::solid;
    qint64 fill = 0; // 0 none, 1 translucent, 2 solid
    qreal opacity = 1;

    QPointF start() const;
    QPointF end() const;
    QFont font() const;
    QRectF bounds() const;
    QRectF hitBox() const;
    void offset(QPointF by);
    bool hit(QPointF p, qreal radius) const;
    static qreal distance(QPointF p, QPointF a, QPointF b);
    std::optional<QPainterPath> shapePath() const;
    QPainterPath smoothPath() const;

    // Paints the annotation. `mosaic` is the pixellated copy of the whole screenshot and
    // `mosaicRect` the rectangle (user space) that the screenshot covers; mosaic strokes
    // draw nothing without it.
    void draw(gfx::Context &ctx, const QImage *mosaic = nullptr, const QRectF &mosaicRect = {});

    // The digits' font of a badge: the heavy system font at 1.2 r for one digit, r for more.
    static QFont digitFont(qint64 number, qreal radius);

    // The text bitmap kept from the last draw, if any (for tests and diagnostics).
    const QImage *cachedTextImage() const;
    // The device bitmap of every other kind kept from the last draw, if any.
    const QImage *cachedImage() const;
    // Turns the device bitmaps of non-text annotations off or on for the process (on by
    // default; off draws every annotation straight, for comparisons).
    static void setBitmapCaching(bool on);

private:
    // Everything that decides an annotation's pixels on a device.
    struct RenderKey {
        QColor color;
        qreal width = 0;
        QList<QPointF> points;
        qint64 number = 0;
        NumberStyle numberStyle = NumberStyle::solid;
        bool sketch = false;
        ArrowHead arrowHead = ArrowHead::solid;
        qint64 fill = 0;
        qreal opacity = 1;
        QTransform ctm; // with only the fractional part of its translation
        QRect device;   // relative to the whole-pixel part of the translation
        qint64 mosaic = 0;
        QRectF mosaicRect;
        bool operator==(const RenderKey &other) const;
    };
    struct RenderCache {
        RenderKey key;
        QImage image; // only the painted part of the key's device rectangle
        QPoint at;    // its position, relative like the key's device rectangle
    };
    struct TextCache {
        QString key;
        QImage image;
        QRectF rect;
    };

    void drawDirect(gfx::Context &ctx, const QImage *mosaic, const QRectF &mosaicRect);
    void drawText(gfx::Context &ctx);
    void drawSolidArrow(gfx::Context &ctx) const;
    void drawNumber(gfx::Context &ctx);
    void drawDigits(const QColor &color, QPointF center, qreal r);
    void drawMosaic(gfx::Context &ctx, const QImage &mosaic, const QRectF &mosaicRect) const;
    QRectF reach() const;

    std::optional<TextCache> m_textCache;
    std::optional<RenderCache> m_renderCache;
    gfx::Context *m_pendingCtx = nullptr;
};

// Shaft and head of an arrow whose head is not the filled `solid` one. `line` draws one
// straight piece (from, to); the plain look strokes it, the hand-drawn look wobbles it.
class ArrowHeads {
public:
    using LineFunction = std::function<void(QPointF from, QPointF to)>;
    static void draw(const Annotation &a, gfx::Context &ctx, const LineFunction &line);

    // The solid arrow's outline: one closed polygon from start to end (empty when the arrow
    // is 2 points long or shorter).
    static QPolygonF solidOutline(QPointF start, QPointF end, qreal width);
};

} // namespace vistrel
