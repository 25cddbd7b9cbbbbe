#include "annotate/TextRender.h"

#include "annotate/Fonts.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>

#include <cmath>
#include <deque>

namespace vistrel {

namespace {

// Text is shaped at a large pixel size, unhinted, and scaled down to the design size: the
// outlines and advances then keep fractional sizes exact instead of snapping to whole
// pixels.
constexpr qreal shapingSize = 512;
constexpr size_t layoutCapacity = 200;

struct LayoutCache {
    QHash<QString, TextRender::Layout> layouts;
    std::deque<QString> order;
};

LayoutCache &layoutCache()
{
    static LayoutCache cache;
    return cache;
}

QFont shapingFont(const QFont &font)
{
    QFont big = font;
    big.setPixelSize(int(shapingSize));
    big.setHintingPreference(QFont::PreferNoHinting);
    return big;
}

struct EmMetrics {
    qreal ascender = 0.8; // per em
    qreal descender = -0.2;
};

// The ascender and descender the font's designers set in its horizontal header, per em;
// Qt's own figures are rounded to whole pixels of the size they were made at.
EmMetrics emMetrics(const QFont &font)
{
    static QHash<QString, EmMetrics> cache;
    const QString key = Fonts::identity(font);
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    EmMetrics metrics;
    const QRawFont raw = QRawFont::fromFont(shapingFont(font));
    const QByteArray hhea = raw.isValid() ? raw.fontTable("hhea") : QByteArray();
    const qreal unitsPerEm = raw.isValid() ? raw.unitsPerEm() : 0;
    if (hhea.size() >= 8 && unitsPerEm > 0) {
        const auto *bytes = reinterpret_cast<const uchar *>(hhea.constData());
        const qint16 ascender = qFromBigEndian<qint16>(bytes + 4);
        const qint16 descender = qFromBigEndian<qint16>(bytes + 6);
        if (ascender != 0 || descender != 0) {
            metrics.ascender = ascender / unitsPerEm;
            metrics.descender = descender / unitsPerEm;
            cache.insert(key, metrics);
            return metrics;
        }
    }
    if (raw.isValid()) {
        metrics.ascender = raw.ascent() / shapingSize;
        metrics.descender = -raw.descent() / shapingSize;
    }
    cache.insert(key, metrics);
    return metrics;
}

QString layoutKey(const QString &text, const QFont &font)
{
    return Fonts::identity(font) + QLatin1Char('|') + decimalText(font.pointSizeF()) +
           QLatin1Char('|') + text;
}

TextRender::Layout computeLayout(const QString &text, const QFont &font)
{
    const qreal size = font.pointSizeF();
    const qreal k = size / shapingSize;
    const QFont big = shapingFont(font);
    const qreal ascender = TextRender::ascender(font);
    const qreal lineHeight = TextRender::lineHeight(font);
    const QStringList lines =
        text.isEmpty() ? QStringList{QStringLiteral(" ")} : text.split(QLatin1Char('\n'));
    const qreal height = lines.size() * lineHeight;

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    qreal widest = 0;
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTextLayout shaped(lines[i], big);
        shaped.setTextOption(option);
        shaped.beginLayout();
        QTextLine line = shaped.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        shaped.endLayout();
        if (!line.isValid())
            continue;
        widest = std::max(widest, line.horizontalAdvance() * k);
        const qreal baseline = height - qreal(i) * lineHeight - ascender;
        const qreal shapedBaseline = line.y() + line.ascent();
        // Each run carries its own font: characters the chosen font lacks come from the
        // font the system substituted, and their outlines are taken from that font.
        for (const QGlyphRun &run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                const QPointF at(positions[g].x() * k,
                                 baseline - (positions[g].y() - shapedBaseline) * k);
                const QPainterPath outline = gfx::uprightGlyphPath(raw, glyphs[g], at, k);
                if (!outline.isEmpty())
                    path.addPath(outline);
            }
        }
    }
    const qreal width = std::max(std::ceil(widest - 1e-9), 0.5 * size);
    return {path, QSizeF(width, height)};
}

} // namespace

qreal TextRender::padding(TextStyle style, qreal pointSize)
{
    switch (style) {
    case TextStyle::plain:
        return 2;
    case TextStyle::whiteStroke:
        return 0.12 * pointSize;
    case TextStyle::bold:
        return 0.16 * pointSize;
    case TextStyle::label:
        return 0.35 * pointSize;
    case TextStyle::highlight:
        return 0.18 * pointSize;
    case TextStyle::shadow:
        return 0.2 * pointSize;
    }
    return 0;
}

qreal TextRender::ascender(const QFont &font)
{
    return emMetrics(font).ascender * font.pointSizeF();
}

qreal TextRender::descender(const QFont &font)
{
    return emMetrics(font).descender * font.pointSizeF();
}

qreal TextRender::lineHeight(const QFont &font)
{
    return std::ceil(0.12 * font.pointSizeF() + ascender(font) - descender(font));
}

TextRender::Layout TextRender::layout(const QString &text, const QFont &font)
{
    LayoutCache &cache = layoutCache();
    const QString key = layoutKey(text, font);
    const auto hit = cache.layouts.constFind(key);
    if (hit != cache.layouts.constEnd())
        return *hit;
    const Layout made = computeLayout(text, font);
    cache.layouts.insert(key, made);
    cache.order.push_back(key);
    if (cache.order.size() > layoutCapacity) {
        cache.layouts.remove(cache.order.front());
        cache.order.pop_front();
    }
    return made;
}

QRectF TextRender::boxFor(QSizeF size, TextStyle style, qreal pointSize, QPointF topLeft)
{
    const qreal p = padding(style, pointSize);
    return {topLeft.x(), topLeft.y() - size.height() - 2 * p, size.width() + 2 * p,
            size.height() + 2 * p};
}

QRectF TextRender::box(const QString &text, const QFont &font, TextStyle style, QPointF topLeft)
{
    return boxFor(layout(text, font).size, style, font.pointSizeF(), topLeft);
}

QRectF TextRender::draw(const QString &text, const QFont &font, const QColor &color,
                        TextStyle style, QPointF topLeft, gfx::Context &ctx)
{
    const Layout laid = layout(text, font);
    const qreal ps = font.pointSizeF();
    const qreal p = padding(style, ps);
    const QRectF box = boxFor(laid.size, style, ps, topLeft);
    const bool light = Palette::isLight(color);
    const QColor contrast = light ? QColor(Qt::black) : QColor(Qt::white);

    ctx.save();
    if (style == TextStyle::highlight) {
        QColor plate = color;
        plate.setAlphaF(0.85f);
        ctx.setFillColor(plate);
        ctx.fillPath(gfx::roundedRectPath(box.adjusted(0, 0.5 * p, 0, -0.5 * p), 2));
    } else if (style == TextStyle::label) {
        ctx.setFillColor(color);
        ctx.fillPath(gfx::roundedRectPath(box, 0.28 * ps));
    }
    ctx.translate(box.x() + p, box.y() + p);
    ctx.setLineJoin(Qt::RoundJoin);
    ctx.setLineCap(Qt::RoundCap);
    const QPainterPath &glyphs = laid.path;
    auto strokeThenFill = [&](const QColor &stroke, qreal width, const QColor &fill) {
        ctx.setStrokeColor(stroke);
        ctx.setLineWidth(width);
        ctx.strokePath(glyphs);
        ctx.setFillColor(fill);
        ctx.fillPath(glyphs);
    };
    switch (style) {
    case TextStyle::plain:
        ctx.setFillColor(color);
        ctx.fillPath(glyphs);
        break;
    case TextStyle::whiteStroke:
        strokeThenFill(contrast, 0.18 * ps, color);
        break;
    case TextStyle::bold:
        // A hard offset shadow first, then the outlined text.
        ctx.save();
        ctx.translate(0.06 * ps, -0.06 * ps);
        strokeThenFill(Qt::black, 0.16 * ps, Qt::black);
        ctx.restore();
        strokeThenFill(Qt::black, 0.14 * ps, color);
        break;
    case TextStyle::label:
        ctx.setFillColor(contrast);
        ctx.fillPath(glyphs);
        break;
    case TextStyle::highlight:
        ctx.setFillColor(light ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::white));
        ctx.fillPath(glyphs);
        break;
    case TextStyle::shadow:
        ctx.setShadow(QPointF(0, -0.06 * ps), 0.3 * ps, QColor::fromRgbF(0, 0, 0, 0.75f));
        ctx.setFillColor(color);
        ctx.fillPath(glyphs);
        break;
    }
    ctx.restore();
    return box;
}

int TextRender::cachedLayoutCount()
{
    return int(layoutCache().layouts.size());
}

bool TextRender::isLayoutCached(const QString &text, const QFont &font)
{
    return layoutCache().layouts.contains(layoutKey(text, font));
}

void TextRender::clearLayoutCache()
{
    layoutCache().layouts.clear();
    layoutCache().order.clear();
}

} // namespace vistrel
