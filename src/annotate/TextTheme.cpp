/*
 * Holds the list of text presets, finds which one equals a given set of style, font, colour and
 * size, and draws each in its own look. Presets name fonts by display-name keys, so matching and
 * drawing both go through fontIndex() to get a position in Fonts::all(). Colour and size are
 * positions in the Palette tables.
 */
#include "annotate/TextTheme.h"

#include "annotate/Fonts.h"
#include "annotate/TextRender.h"
#include "core/Localization.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

#include <QHash>

#include <cmath>

namespace vistrel {

const QList<TextTheme> &TextTheme::all()
{
    // The order matters: matching() returns a position in this list, and an earlier entry wins.
    // L() runs on the first call, so the names keep the language set at that moment.
    static const QList<TextTheme> themes{
        {L(QStringLiteral("爆款标题")), QStringLiteral("思源黑体 特粗"), TextStyle::bold, 1, 2},
        {L(QStringLiteral("小红书")), QStringLiteral("得意黑"), TextStyle::whiteStroke, 0, 2},
        {L(QStringLiteral("抖音字幕")), QStringLiteral("思源黑体 特粗"), TextStyle::bold, 6, 1},
        {L(QStringLiteral("科技蓝标签")), QStringLiteral("思源黑体 粗体"), TextStyle::label, 3, 1},
        {L(QStringLiteral("重点标记")), QStringLiteral("思源黑体 粗体"), TextStyle::highlight, 1,
         1},
        {L(QStringLiteral("可爱手账")), QStringLiteral("站酷快乐体"), TextStyle::whiteStroke, 5, 2},
        {L(QStringLiteral("国风书法")), QStringLiteral("马善政毛笔"), TextStyle::shadow, 7, 3},
        {L(QStringLiteral("简洁说明")), QStringLiteral("思源黑体 常规"), TextStyle::plain, 0, 0},
        {L(QStringLiteral("手写笔记")), QStringLiteral("手写体|站酷快乐体"), TextStyle::plain, 7,
         1},
        {L(QStringLiteral("白板正文")), QStringLiteral("思源黑体 常规"), TextStyle::plain, 7, 1},
    };
    return themes;
}

int TextTheme::fontIndex() const
{
    const QList<FontChoice> &fonts = Fonts::all();
    // Pieces are tried in order of preference, each against the whole font list, so a later piece
    // counts only when no font bears an earlier one's name. The key goes through L() because it is
    // compared with the font's display name.
    for (const QString &piece : font.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString wanted = L(piece);
        for (qsizetype i = 0; i < fonts.size(); ++i)
            if (fonts[i].name == wanted)
                return int(i);
    }
    return 0;
}

std::optional<int> TextTheme::matching(TextStyle style, qint64 font, qint64 color, qint64 size)
{
    const QList<TextTheme> &themes = all();
    for (qsizetype i = 0; i < themes.size(); ++i) {
        const TextTheme &t = themes[i];
        // The last two presets share plain, colour 7 and size 1, so only the font tells them
        // apart. A value outside the tables equals no preset's and gives nothing.
        if (t.style == style && t.fontIndex() == font && t.color == color && t.size == size)
            return int(i);
    }
    return std::nullopt;
}

QImage TextTheme::preview() const
{
    static QHash<QString, QImage> cache;
    const auto hit = cache.constFind(name);
    if (hit != cache.constEnd())
        return *hit;
    // Each preview uses 17 points, whatever the theme's own size index.
    const QFont f = Fonts::font(fontIndex(), 17);
    const QRectF box = TextRender::box(name, f, style, QPointF(0, 0));
    // Rounded up plus 2 points of margin per side: a box 61.3 wide gives w = 66, hence 132 pixels.
    const int w = int(std::ceil(box.width())) + 4;
    const int h = int(std::ceil(box.height())) + 4;
    QImage image(2 * w, 2 * h, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(2);
        gfx::Context ctx(image, 2);
        const QColor ink = safeAt(Palette::colors(), color).value_or(Qt::black);
        // Dark text would vanish in the dark pop-up: it sits on a light plate.
        if (ink.toRgb().lightnessF() < 0.4) {
            ctx.setFillColor(QColor::fromRgbF(0.90f, 0.90f, 0.90f));
            ctx.fillPath(gfx::roundedRectPath(QRectF(0, 0, w, h), 4));
        }
        // With y pointing up, h - 2 puts the box's top edge 2 points below the image's top.
        TextRender::draw(name, f, ink, style, QPointF(2, h - 2), ctx);
    }
    cache.insert(name, image);
    return image;
}

} // namespace vistrel
