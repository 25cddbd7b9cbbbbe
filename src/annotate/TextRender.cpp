#include "annotate/TextRender.h"

#include "annotate/Fonts.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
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
    QList<TextRender::Glyph> placed;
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
                const QPainterPath outline = gfx::uprightGlyphPath(raw, glyphs[g], QPointF(), k);
                if (!outline.isEmpty()) {
                    path.addPath(outline.translated(at));
                    placed.append({outline, at});
                }
            }
        }
    }
    const qreal width = std::max(std::ceil(widest - 1e-9), 0.5 * size);
    return {path, QSizeF(width, height), placed};
}

// One layer of styled text: every glyph stroked and/or filled in one colour, shifted by
// `offset` (user units).
struct GlyphLayer {
    QColor color;
    qreal stroke = 0; // line width; 0 = no stroke
    bool fill = true;
    QPointF offset;
};

// A glyph rasterised for one layer, and where its image lies relative to the whole device
// pixel at or below the glyph's origin.
struct GlyphImage {
    QImage image;
    QPoint at;
};

constexpr size_t glyphCapacity = 4096;

struct GlyphCache {
    QHash<QByteArray, GlyphImage> images;
    std::deque<QByteArray> order;
};

GlyphCache &glyphCache()
{
    static GlyphCache cache;
    return cache;
}

// Sub-pixel positions are kept to 1/65536 pixel: a glyph drawn where it was before (as
// the glyphs before the cursor are while typing) finds its image, and every image is
// rasterised where the whole outline would have been.
constexpr qreal phaseSteps = 65536;

// Everything that decides the pixels of one glyph of a layer: its outline, the device
// scale, the sub-pixel position and the layer's look.
QByteArray glyphKey(const QPainterPath &outline, qreal sx, qreal sy, QPoint phase,
                    const GlyphLayer &layer)
{
    QByteArray key;
    const int count = outline.elementCount();
    key.reserve(count * int(sizeof(qreal) * 2 + 1) + 64);
    const auto add = [&](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), sizeof(value));
    };
    add(count);
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = outline.elementAt(i);
        add(char(e.type));
        add(e.x);
        add(e.y);
    }
    add(sx);
    add(sy);
    add(phase.x());
    add(phase.y());
    add(layer.color.rgba64());
    add(layer.stroke);
    add(layer.fill);
    return key;
}

// Rasterises one glyph of a layer as it lands on the device with its origin
// phase / phaseSteps pixels right of and below a whole pixel. Empty when the glyph would
// be too large to keep.
GlyphImage rasterGlyph(const QPainterPath &outline, qreal sx, qreal sy, QPoint phase,
                       const GlyphLayer &layer)
{
    const QPointF shift(phase.x() / phaseSteps, phase.y() / phaseSteps);
    const QTransform toDevice(sx, 0, 0, sy, shift.x(), shift.y());
    const qreal reach = layer.stroke * std::max(std::abs(sx), std::abs(sy)) / 2 + 2;
    const QRect area = gfx::alignedRect(
        toDevice.mapRect(outline.controlPointRect()).adjusted(-reach, -reach, reach, reach));
    if (area.isEmpty() || qint64(area.width()) * area.height() > 4'000'000)
        return {};
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setWorldTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        if (layer.stroke > 0) {
            p.setPen(QPen(layer.color, layer.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outline);
        }
        if (layer.fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(layer.color);
            p.drawPath(outline);
        }
    }
    return {image, area.topLeft()};
}

// Paints the layers glyph image by glyph image (see the class comment). Returns false,
// having painted nothing, where that cannot stand for drawing the outlines.
bool drawFromGlyphImages(const TextRender::Layout &laid, const QList<GlyphLayer> &layers,
                         gfx::Context &ctx)
{
    const QTransform ctm = ctx.ctm();
    if (ctx.alpha() < 1 || ctx.shadow() ||
        ctx.compositionMode() != QPainter::CompositionMode_SourceOver ||
        ctm.type() > QTransform::TxScale || !(std::abs(ctm.dx()) < (1 << 28)) ||
        !(std::abs(ctm.dy()) < (1 << 28)) || !(std::abs(ctm.m11()) < 1e4) ||
        !(std::abs(ctm.m22()) < 1e4))
        return false;
    std::vector<GlyphImage> placed; // each image where it lands on the device
    GlyphCache &cache = glyphCache();
    for (const GlyphLayer &layer : layers) {
        for (const TextRender::Glyph &g : laid.glyphs) {
            const QPointF origin = ctm.map(g.at + layer.offset);
            QPoint whole(int(std::floor(origin.x())), int(std::floor(origin.y())));
            QPoint phase(int(std::lround((origin.x() - whole.x()) * phaseSteps)),
                         int(std::lround((origin.y() - whole.y()) * phaseSteps)));
            if (phase.x() == int(phaseSteps)) {
                whole.rx() += 1;
                phase.rx() = 0;
            }
            if (phase.y() == int(phaseSteps)) {
                whole.ry() += 1;
                phase.ry() = 0;
            }
            const QByteArray key = glyphKey(g.outline, ctm.m11(), ctm.m22(), phase, layer);
            auto hit = cache.images.find(key);
            if (hit == cache.images.end()) {
                GlyphImage made = rasterGlyph(g.outline, ctm.m11(), ctm.m22(), phase, layer);
                if (made.image.isNull())
                    return false;
                hit = cache.images.insert(key, std::move(made));
                cache.order.push_back(key);
            }
            placed.push_back({hit->image, whole + hit->at});
        }
    }
    for (const GlyphImage &g : placed)
        ctx.drawDeviceImage(g.at, g.image);
    while (cache.order.size() > glyphCapacity) {
        cache.images.remove(cache.order.front());
        cache.order.pop_front();
    }
    return true;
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
    // Each style as layers of glyphs, painted in order; the soft shadow style draws the
    // outlines with the context's shadow.
    QList<GlyphLayer> layers;
    switch (style) {
    case TextStyle::plain:
        layers = {{color, 0, true, {}}};
        break;
    case TextStyle::whiteStroke:
        layers = {{contrast, 0.18 * ps, false, {}}, {color, 0, true, {}}};
        break;
    case TextStyle::bold:
        // A hard offset shadow first, then the outlined text.
        layers = {{Qt::black, 0.16 * ps, true, {0.06 * ps, -0.06 * ps}},
                  {Qt::black, 0.14 * ps, false, {}},
                  {color, 0, true, {}}};
        break;
    case TextStyle::label:
        layers = {{contrast, 0, true, {}}};
        break;
    case TextStyle::highlight:
        layers = {{light ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::white), 0, true, {}}};
        break;
    case TextStyle::shadow:
        ctx.setShadow(QPointF(0, -0.06 * ps), 0.3 * ps, QColor::fromRgbF(0, 0, 0, 0.75f));
        layers = {{color, 0, true, {}}};
        break;
    }
    if (!drawFromGlyphImages(laid, layers, ctx)) {
        const QPainterPath &glyphs = laid.path;
        for (const GlyphLayer &layer : layers) {
            ctx.save();
            ctx.translate(layer.offset.x(), layer.offset.y());
            if (layer.stroke > 0) {
                ctx.setStrokeColor(layer.color);
                ctx.setLineWidth(layer.stroke);
                ctx.strokePath(glyphs);
            }
            if (layer.fill) {
                ctx.setFillColor(layer.color);
                ctx.fillPath(glyphs);
            }
            ctx.restore();
        }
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
    glyphCache().images.clear();
    glyphCache().order.clear();
}

} // namespace vistrel
