#pragma once

#include "annotate/Vocabulary.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace vistrel {

namespace gfx {
class Context;
}

// Text as one path of glyph outlines, painted in one of the six text styles. Coordinates
// are y-up; a top-left point is the corner with the smallest x and the largest y. Font
// sizes are design points (Fonts.h). Main thread only (the layout cache is not locked).
class TextRender {
public:
    struct Layout {
        // The outlines, placed so that the block covers x from 0 and y from 0 to
        // size.height(), line 0 at the top.
        QPainterPath path;
        QSizeF size;
    };

    // Space between the text block and its box on every side.
    static qreal padding(TextStyle style, qreal pointSize);
    // Lays the text out with the font (cached, at most 200 layouts, oldest dropped first).
    static Layout layout(const QString &text, const QFont &font);
    // The box that draw() fills: the laid-out block plus the padding on every side, hanging
    // down from the top-left point.
    static QRectF box(const QString &text, const QFont &font, TextStyle style, QPointF topLeft);
    // The same for a block already laid out at `size`, for text of `pointSize` points.
    static QRectF boxFor(QSizeF size, TextStyle style, qreal pointSize, QPointF topLeft);
    // Paints the styled text; saves and restores the context's state; returns box().
    static QRectF draw(const QString &text, const QFont &font, const QColor &color, TextStyle style,
                       QPointF topLeft, gfx::Context &ctx);

    // The font's ascender and descender (negative) from its design metrics, in points.
    static qreal ascender(const QFont &font);
    static qreal descender(const QFont &font);
    // ceil(0.12 × size + ascender − descender).
    static qreal lineHeight(const QFont &font);

    // Layout cache inspection, for tests and diagnostics.
    static int cachedLayoutCount();
    static bool isLayoutCached(const QString &text, const QFont &font);
    static void clearLayoutCache();
};

} // namespace vistrel
