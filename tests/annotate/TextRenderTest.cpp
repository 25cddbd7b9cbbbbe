/*
 * Checks text annotations from font metrics through layout, styles and drawing to the ready-made
 * themes, mostly against numbers worked out by hand or pixels read back from an image. Layout
 * turns a string and a font into outlines and a block size with y pointing up; the padding of a
 * style then grows that block into the box that is drawn. Image rows run downwards, so points are
 * flipped before a pixel is read. Themes refer to fonts by position in the shared font list, which
 * is why several expectations are bare indexes. Layouts and previews are kept in caches between
 * calls.
 */
#include "annotate/TextRender.h"
#include "annotate/Fonts.h"
#include "annotate/TextTheme.h"
#include "core/L10nTables.h"
#include "core/Localization.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vistrel;

namespace {

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Finds a font by its localised list name rather than a fixed index, since the list holds only
// fonts that load here. A missing name records a failure without stopping the test, so the bold
// system font is returned to keep the caller going.
QFont bundled(const QString &key, qreal size)
{
    for (qsizetype i = 0; i < Fonts::all().size(); ++i)
        if (Fonts::all()[i].name == L(key))
            return Fonts::font(i, size);
    ADD_FAILURE() << "font missing: " << key.toStdString();
    return Fonts::boldSystemFont(size);
}

} // namespace

TEST(TextLayout, LineHeightUsesDesignMetricsAtFractionalSizes)
{
    // ceil(0.12 × size + ascender − descender) with the fonts' own header metrics:
    // Noto Sans SC Black 1160 / −288 per 1000, ZCOOL KuaiLe 880 / −120 per 1000.
    struct Case {
        const char *font;
        qreal size;
        qreal ascender;
        qreal lineHeight;
    };
    const Case cases[] = {
        {"思源黑体 特粗", 26, 30.16, 41},  // 3.12 + 30.16 + 7.488 = 40.768
        {"思源黑体 特粗", 18, 20.88, 29},  // 28.224
        {"思源黑体 特粗", 12.5, 14.5, 20}, // 19.6
        {"站酷快乐体", 26, 22.88, 30},     // 29.12
        {"站酷快乐体", 16.8, 14.784, 19},  // 18.816
    };
    for (const Case &c : cases) {
        const QFont font = bundled(QString::fromUtf8(c.font), c.size);
        EXPECT_NEAR(TextRender::ascender(font), c.ascender, 1e-9) << c.font << " " << c.size;
        EXPECT_EQ(TextRender::lineHeight(font), c.lineHeight) << c.font << " " << c.size;
        // Rounding up happens per line: at size 18 two lines take 2 × 29 = 58, where rounding the
        // sum 56.448 once would give 57.
        EXPECT_EQ(TextRender::layout(QStringLiteral("字\n字"), font).size.height(),
                  2 * c.lineHeight);
    }
}

TEST(TextLayout, EmptyTextIsOneBlankLineAndTrailingBreaksCount)
{
    const QFont font = bundled(QStringLiteral("站酷快乐体"), 26);
    const TextRender::Layout empty = TextRender::layout(QString(), font);
    const TextRender::Layout blank = TextRender::layout(QStringLiteral(" "), font);
    // An empty text is measured like a single space, so it still has a height of 30 and a width of
    // at least half the size, 26 / 2 = 13, but no outline.
    EXPECT_EQ(empty.size, blank.size);
    EXPECT_TRUE(empty.path.isEmpty());
    EXPECT_EQ(empty.size.height(), 30);
    EXPECT_GE(empty.size.width(), 13);
    EXPECT_EQ(TextRender::layout(QStringLiteral("a\n"), font).size.height(), 60);
}

TEST(TextLayout, OutlinesScaleExactlyWithTheSizeAndSitInTheBlock)
{
    const QFont small = bundled(QStringLiteral("思源黑体 特粗"), 13.3);
    const QFont big = bundled(QStringLiteral("思源黑体 特粗"), 26.6);
    const QString text = QStringLiteral("Vistrel 标注");
    const QRectF a = TextRender::layout(text, small).path.boundingRect();
    const QRectF b = TextRender::layout(text, big).path.boundingRect();
    EXPECT_NEAR(b.width(), 2 * a.width(), 0.02);
    EXPECT_NEAR(b.left(), 2 * a.left(), 0.02);
    const TextRender::Layout laid = TextRender::layout(text, big);
    // Glyphs may stick out a little sideways, by 1 on the left and 0.5 on the right, but must stay
    // within the block's height.
    EXPECT_GE(laid.path.boundingRect().left(), -1);
    EXPECT_LE(laid.path.boundingRect().right(), laid.size.width() + 0.5);
    EXPECT_GE(laid.path.boundingRect().top(), 0);
    EXPECT_LE(laid.path.boundingRect().bottom(), laid.size.height());
    // The first line's baseline is one ascender below the top.
    const TextRender::Layout x = TextRender::layout(QStringLiteral("x"), big);
    // With y up, top() is the letter's lowest edge, and an x stands on the baseline, so it lies at
    // the block height less the ascender.
    EXPECT_NEAR(x.path.boundingRect().top(), x.size.height() - TextRender::ascender(big), 0.3);
}

TEST(TextLayout, CharactersMissingFromTheFontDrawFromAFallbackFont)
{
    // The bold system font is a Latin font; the Chinese character comes from another font,
    // and its outline is taken from that font.
    const QFont latin = Fonts::boldSystemFont(30);
    const TextRender::Layout alone = TextRender::layout(QStringLiteral("A"), latin);
    const TextRender::Layout mixed = TextRender::layout(QStringLiteral("A中"), latin);
    EXPECT_FALSE(TextRender::layout(QStringLiteral("中"), latin).path.isEmpty());
    // A Chinese character is about as wide as the size, here 30, so asking for 20 more leaves room
    // for font differences while still ruling out a missing glyph.
    EXPECT_GT(mixed.path.boundingRect().right(), alone.path.boundingRect().right() + 20);
    EXPECT_GT(mixed.size.width(), alone.size.width() + 20);
}

TEST(TextLayout, CacheHoldsTwoHundredLayoutsFirstInFirstOut)
{
    // The cache outlives a test, so entries left by earlier tests would upset the checks below.
    TextRender::clearLayoutCache();
    const QFont font = Fonts::boldSystemFont(12);
    auto text = [](int i) { return QStringLiteral("t%1").arg(i); };
    for (int i = 0; i <= 200; ++i)
        TextRender::layout(text(i), font);
    EXPECT_EQ(TextRender::cachedLayoutCount(), 200);
    EXPECT_FALSE(TextRender::isLayoutCached(text(0), font));
    EXPECT_TRUE(TextRender::isLayoutCached(text(1), font));
    // A hit does not refresh an entry; laying out the evicted one again evicts the next.
    TextRender::layout(text(1), font);
    // Text 0 is a miss and needs a slot. Text 1 is now the oldest by insertion and goes, although
    // it was asked for just before.
    TextRender::layout(text(0), font);
    EXPECT_TRUE(TextRender::isLayoutCached(text(0), font));
    EXPECT_FALSE(TextRender::isLayoutCached(text(1), font));
    EXPECT_EQ(TextRender::cachedLayoutCount(), 200);
}

TEST(TextBox, PaddingAndBoxFollowTheStyle)
{
    struct Case {
        TextStyle style;
        qreal size;
        qreal padding;
    };
    const Case cases[] = {{TextStyle::plain, 56, 2},   {TextStyle::plain, 18, 2},
                          {TextStyle::label, 20, 7},   {TextStyle::whiteStroke, 50, 6},
                          {TextStyle::bold, 26, 4.16}, {TextStyle::highlight, 50, 9},
                          {TextStyle::shadow, 50, 10}};
    for (const Case &c : cases)
        EXPECT_NEAR(TextRender::padding(c.style, c.size), c.padding, 1e-12) << int(c.style);

    // The block grows by the padding on both sides: 40 + 2 × 4.16 = 48.32 and 30 + 8.32 = 38.32.
    // The given corner is the top left with y up, so the box hangs below it and its y is 90 −
    // 38.32 = 51.68.
    const QRectF box = TextRender::boxFor({40, 30}, TextStyle::bold, 26, {10, 90});
    EXPECT_NEAR(box.x(), 10, 1e-9);
    EXPECT_NEAR(box.y(), 51.68, 1e-9);
    EXPECT_NEAR(box.width(), 48.32, 1e-9);
    EXPECT_NEAR(box.height(), 38.32, 1e-9);
}

TEST(TextDraw, EachStylePaintsItsGlyphsPlateAndOutline)
{
    // The letter I of the bold system font is a plain stem: its middle is glyph fill, a
    // point just beside it lies in the outline strokes, the box's corner region is plate
    // or nothing.
    const qreal ps = 56;
    const QFont font = Fonts::boldSystemFont(ps);
    const QString text = QStringLiteral("I");
    const QColor red = QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    const QColor yellow = QColor::fromRgbF(1.0f, 0.83f, 0.0f);
    // What a sampled pixel must show. colour is the annotation's own colour, plate is that colour
    // allowing for some transparency, and dark asks for near-black without insisting on pure
    // black.
    enum Expect { transparent, colour, white, black, dark, plate, any };
    struct Case {
        TextStyle style;
        QColor color;
        Expect stem, beside, corner;
    };
    // Yellow is there as the light colour: with it the white outline and the label text switch
    // from white to black, and highlight text turns dark.
    const Case cases[] = {
        {TextStyle::plain, red, colour, transparent, transparent},
        {TextStyle::whiteStroke, red, colour, white, transparent},
        {TextStyle::whiteStroke, yellow, colour, black, transparent},
        {TextStyle::bold, red, colour, black, transparent},
        {TextStyle::label, red, white, plate, plate},
        {TextStyle::label, yellow, black, plate, plate},
        {TextStyle::highlight, red, white, plate, plate},
        {TextStyle::highlight, yellow, dark, plate, plate},
        {TextStyle::shadow, red, colour, any, any},
    };
    for (const Case &c : cases) {
        QImage image = blank(200, 200);
        QRectF box;
        {
            // The context closes with this block, so drawing is finished before pixels are read.
            gfx::Context ctx(image);
            box = TextRender::draw(text, font, c.color, c.style, {20, 180}, ctx);
        }
        const qreal p = TextRender::padding(c.style, ps);
        // draw() returns the padded box, so the glyph block starts one padding in from its lower
        // left corner.
        const QRectF stem =
            TextRender::layout(text, font).path.boundingRect().translated(box.x() + p, box.y() + p);
        const QPointF mid = gfx::flipY(stem.center(), 200);
        // The thinner outline, that of bold, reaches 0.14 × 56 / 2 = 3.92 beyond the glyph, so a
        // point 0.04 × 56 = 2.24 away falls inside it.
        const QPointF beside = gfx::flipY(QPointF(stem.left() - 0.04 * ps, stem.center().y()), 200);
        // Just inside the box's left edge, a quarter up: clear of the glyph and its strokes.
        const QPointF corner =
            gfx::flipY(QPointF(box.left() + 1, box.top() + box.height() / 4), 200);
        auto check = [&](QPointF at, Expect e, const char *where) {
            const QColor got = image.pixelColor(int(at.x()), int(at.y()));
            const QString info = QStringLiteral("style %1 %2 at %3: %4")
                                     .arg(int(c.style))
                                     .arg(c.color.name(), where, got.name(QColor::HexArgb));
            switch (e) {
            case transparent:
                EXPECT_EQ(got.alpha(), 0) << info.toStdString();
                break;
            case colour:
                EXPECT_EQ(got.rgb(), c.color.rgb()) << info.toStdString();
                break;
            case white:
                EXPECT_EQ(got, QColor(Qt::white)) << info.toStdString();
                break;
            case black:
                EXPECT_EQ(got, QColor(Qt::black)) << info.toStdString();
                break;
            case dark:
                EXPECT_LT(got.lightness(), 40) << info.toStdString();
                break;
            case plate:
                // Storing a translucent colour premultiplied in 8 bits rounds it, so the channels
                // may be off by 2.
                EXPECT_NEAR(got.red(), c.color.red(), 2) << info.toStdString();
                EXPECT_NEAR(got.green(), c.color.green(), 2) << info.toStdString();
                EXPECT_GE(got.alpha(), 215) << info.toStdString();
                break;
            case any:
                break;
            }
        };
        check(mid, c.stem, "stem");
        check(beside, c.beside, "beside");
        check(corner, c.corner, "corner");
        if (c.style == TextStyle::shadow) {
            // The soft shadow shows under the glyph, darker than further out.
            const QPointF under = gfx::flipY(QPointF(stem.center().x(), stem.top() - 3), 200);
            const QPointF far = gfx::flipY(QPointF(stem.center().x(), stem.top() - 30), 200);
            EXPECT_GT(image.pixelColor(int(under.x()), int(under.y())).alpha(), 20);
            EXPECT_EQ(image.pixelColor(int(far.x()), int(far.y())).alpha(), 0);
        }
        if (c.style == TextStyle::highlight) {
            // The plate leaves half the padding free at the top and the bottom.
            const QPointF top = gfx::flipY(QPointF(box.left() + 1, box.bottom() - 0.25 * p), 200);
            EXPECT_EQ(image.pixelColor(int(top.x()), int(top.y())).alpha(), 0);
        }
    }
}

TEST(TextDraw, GlyphByGlyphMatchesTheWholeOutline)
{
    // The outlined styles drawn the plain way, as one path per layer, must look the same as
    // draw() (which paints them from cached glyph images) at a fractional position on a
    // HiDPI device, Latin and CJK alike, drawn twice (the second time from the cache).
    const qreal ps = 26;
    const QFont font = bundled(QStringLiteral("思源黑体 特粗"), ps);
    const QString text = QStringLiteral("Wave 标注 fig.7");
    const QColor red = QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    // One paint step, listed from the bottom up. A stroke of 0 means no outline, and a layer with
    // both is stroked and then filled in the same colour.
    struct Layer {
        QColor color;
        qreal stroke;
        bool fill;
        QPointF offset;
    };
    struct Case {
        TextStyle style;
        QList<Layer> layers;
    };
    // Bold, for example, starts with a black copy, widened by a 4.16 stroke and moved 1.56 right
    // and 1.56 down (y is up), then a 3.64 black outline, then the red fill, which hides the inner
    // half of that outline.
    const QList<Case> cases = {
        {TextStyle::plain, {{red, 0, true, {}}}},
        {TextStyle::whiteStroke, {{Qt::white, 0.18 * ps, false, {}}, {red, 0, true, {}}}},
        {TextStyle::bold,
         {{Qt::black, 0.16 * ps, true, {0.06 * ps, -0.06 * ps}},
          {Qt::black, 0.14 * ps, false, {}},
          {red, 0, true, {}}}},
    };
    const QPointF topLeft(10.37, 70.81);
    for (const Case &c : cases) {
        QImage expected = blank(640, 160);
        {
            gfx::Context ctx(expected, 2);
            const QRectF box = TextRender::box(text, font, c.style, topLeft);
            const qreal p = TextRender::padding(c.style, ps);
            ctx.translate(box.x() + p, box.y() + p);
            ctx.setLineJoin(Qt::RoundJoin);
            ctx.setLineCap(Qt::RoundCap);
            const QPainterPath glyphs = TextRender::layout(text, font).path;
            for (const Layer &layer : c.layers) {
                // Saved per layer so that the shadow copy's offset does not carry over to the
                // layers above.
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
        for (int pass = 0; pass < 2; ++pass) {
            QImage actual = blank(640, 160);
            {
                gfx::Context ctx(actual, 2);
                TextRender::draw(text, font, red, c.style, topLeft, ctx);
            }
            int worst = 0;
            int differing = 0;
            int painted = 0;
            for (int y = 0; y < 160; ++y) {
                for (int x = 0; x < 640; ++x) {
                    const QRgb a = actual.pixel(x, y);
                    const QRgb e = expected.pixel(x, y);
                    const int d =
                        std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                  std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
                    worst = std::max(worst, d);
                    differing += d > 2;
                    painted += qAlpha(e) > 0;
                }
            }
            // Only edge pixels where neighbouring glyphs of one layer overlap may differ.
            EXPECT_GT(painted, 3000) << int(c.style);
            // At most one in 200 painted pixels may differ, so 3200 painted pixels allow 16. The
            // lower bound on painted above keeps two blank images from passing.
            EXPECT_LE(differing, painted / 200) << int(c.style) << " pass " << pass;
            EXPECT_LE(worst, 160) << int(c.style) << " pass " << pass;
        }
    }
}

TEST(TextTheme, FontsFallBackAndThemesAreRecognised)
{
    const QList<TextTheme> &themes = TextTheme::all();
    ASSERT_EQ(themes.size(), 10);
    EXPECT_EQ(themes[0].name, L("爆款标题"));
    // The body-text themes use Noto Sans CJK at their weights; the handwritten note uses
    // the handwriting font (LXGW WenKai here), and would fall back to ZCOOL KuaiLe without.
    EXPECT_EQ(themes[1].fontIndex(), 2); // Smiley Sans
    EXPECT_EQ(themes[3].fontIndex(), 1); // Noto Sans CJK SC Bold
    EXPECT_EQ(themes[6].fontIndex(), 5); // Ma Shan Zheng
    EXPECT_EQ(themes[7].fontIndex(), 7); // Noto Sans CJK SC Regular
    EXPECT_EQ(themes[8].fontIndex(), 6); // LXGW WenKai
    // A copy, so the shared theme list stays as it is. The names around || are tried from left to
    // right: the first one here does not exist, the second is at index 3. When neither is found,
    // the first font is used.
    TextTheme none = themes[8];
    none.font = QStringLiteral("不存在||站酷快乐体");
    EXPECT_EQ(none.fontIndex(), 3);
    none.font = QStringLiteral("不存在||也不存在");
    EXPECT_EQ(none.fontIndex(), 0);

    // A theme matches only when the style, the font and both numbers agree. Themes 7 and 9 share
    // the plain style and font 7, so just the numbers tell them apart, while 8 and 9 differ in the
    // font.
    EXPECT_EQ(TextTheme::matching(TextStyle::plain, themes[7].fontIndex(), 0, 0), 7);
    EXPECT_FALSE(TextTheme::matching(TextStyle::plain, themes[7].fontIndex(), 1, 0));
    EXPECT_EQ(TextTheme::matching(TextStyle::bold, 0, 1, 2), 0);
    EXPECT_EQ(TextTheme::matching(TextStyle::plain, 6, 7, 1), 8);
    EXPECT_EQ(TextTheme::matching(TextStyle::plain, 7, 7, 1), 9);
    EXPECT_FALSE(TextTheme::matching(TextStyle::plain, 0, 7, 1));
}

TEST(TextTheme, EachThemeDrawsItsNameInItsOwnFontInEveryLanguage)
{
    // The theme keys in list order, with the fonts their names must be drawn in: the
    // theme's own font, or for characters it lacks its fallback of the same kind; never
    // the plain system font (unless that is the theme's font).
    struct Case {
        const char *key;
        QStringList families;
    };
    const QList<Case> cases{
        {"爆款标题", {"Noto Sans SC"}},
        {"小红书", {"Smiley Sans", "得意黑", "Noto Sans CJK JP", "Noto Sans CJK SC"}},
        {"抖音字幕", {"Noto Sans SC"}},
        {"科技蓝标签", {"Noto Sans CJK SC"}},
        {"重点标记", {"Noto Sans CJK SC"}},
        {"可爱手账", {"ZCOOL KuaiLe", "LXGW WenKai", "霞鹜文楷"}},
        {"国风书法", {"Ma Shan Zheng", "LXGW WenKai", "霞鹜文楷"}},
        {"简洁说明", {"Noto Sans CJK SC"}},
        {"手写笔记", {"LXGW WenKai", "霞鹜文楷"}},
        {"白板正文", {"Noto Sans CJK SC"}},
    };
    const QList<TextTheme> &themes = TextTheme::all();
    ASSERT_EQ(themes.size(), cases.size());
    for (qsizetype i = 0; i < themes.size(); ++i) {
        const Case &c = cases[i];
        ASSERT_EQ(themes[i].name, L(QString::fromUtf8(c.key)));
        const QFont font = Fonts::font(themes[i].fontIndex(), 17);
        // Each language is checked without switching the session: the Chinese name is the key
        // itself, and the others are looked up in their tables. A Japanese name may hold kana that
        // the theme's font lacks, which is where the fallback families come in.
        for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
            const QString name = language == AppLanguage::zh
                                     ? QString::fromUtf8(c.key)
                                     : l10nTable(language).value(QString::fromUtf8(c.key));
            SCOPED_TRACE(name.toStdString());
            QTextLayout shaped(name, Fonts::forQtText(font));
            shaped.beginLayout();
            shaped.createLine();
            shaped.endLayout();
            // Shaping splits the text into runs by font, so a run names the font its characters
            // are really drawn with, which may differ from the one asked for.
            for (const QGlyphRun &run : shaped.glyphRuns())
                EXPECT_TRUE(c.families.contains(run.rawFont().familyName()))
                    << run.rawFont().familyName().toStdString();
        }
    }
}

TEST(TextTheme, PreviewsAreDrawnAtTwiceTheResolutionAndCached)
{
    const TextTheme &theme = TextTheme::all()[3]; // label plate in blue
    const QImage first = theme.preview();
    const QImage second = theme.preview();
    // Equal cache keys mean that both images share one set of pixels, so the second call drew
    // nothing anew.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.devicePixelRatio(), 2);
    const QFont f = Fonts::font(theme.fontIndex(), 17);
    const QRectF box = TextRender::box(theme.name, f, theme.style, {0, 0});
    // The 4 is a margin of 2 points on each side, and the factor 2 turns points into pixels: a box
    // 80.3 wide gives 2 × (81 + 4) = 170.
    EXPECT_EQ(first.width(), 2 * (int(std::ceil(box.width())) + 4));
    EXPECT_EQ(first.height(), 2 * (int(std::ceil(box.height())) + 4));
    // The plate fills the box from 2 points in: its colour shows there.
    const QColor inside = first.pixelColor(6, first.height() / 2);
    EXPECT_EQ(inside.rgb(), Palette::colors()[3].rgb());
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 0);
}

TEST(TextTheme, EveryPreviewStandsOutInTheDarkThemeList)
{
    // The theme list is dark (0.16 grey): a preview in dark ink sits on a light plate.
    const QColor list = QColor::fromRgbF(0.16f, 0.16f, 0.17f);
    for (const TextTheme &theme : TextTheme::all()) {
        SCOPED_TRACE(theme.name.toStdString());
        QImage shown(theme.preview().size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(list);
        QPainter p(&shown);
        QImage preview = theme.preview();
        // At ratio 2 the painter would draw the preview at half size and cover only a quarter of
        // the canvas. The change is made to a local copy and leaves the cached preview alone.
        preview.setDevicePixelRatio(1);
        p.drawImage(0, 0, preview);
        p.end();
        int standing = 0;
        // A pixel stands out if some channel is more than 90 away from the list's, which are about
        // 41 to 43. Black ink is at most about 43 away and so does not count; white is over 200
        // away.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                standing += std::max({std::abs(qRed(shown.pixel(x, y)) - list.red()),
                                      std::abs(qGreen(shown.pixel(x, y)) - list.green()),
                                      std::abs(qBlue(shown.pixel(x, y)) - list.blue())}) > 90;
        EXPECT_GT(standing, shown.width() * shown.height() / 20);
    }
}
