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
// sizes are design points (Fonts.h). Main thread only (the caches are not locked).
//
// Rasterising outlined text is slow (Qt's rasteriser takes many milliseconds for the
// stroke of a line of glyphs), and while the user types every keystroke draws the whole
// line anew. So where the device is not rotated and nothing but plain compositing is set,
// each glyph is rasterised once per look (colour, stroke, device scale, sub-pixel position)
// into an image kept in a cache, and the text is composited from those images, layer by
// layer: all glyphs' outlines, then all glyphs' fills. Only where glyphs of one layer
// overlap can the edge pixels differ slightly from rasterising the whole path at once.
class TextRender {
public:
    struct Glyph {
        QPainterPath outline; // around the glyph's origin on the baseline
        QPointF at;           // that origin in the block
    };
    struct Layout {
        // The outlines, placed so that the block covers x from 0 and y from 0 to
        // size.height(), line 0 at the top.
        QPainterPath path;
        QSizeF size;
        // The same outlines one by one (glyphs without outline, such as spaces, left out).
        QList<Glyph> glyphs;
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
    // Forgets the cached layouts and the glyph images that draw() keeps.
    static void clearLayoutCache();
};

} // namespace vistrel
