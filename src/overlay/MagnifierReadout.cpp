/*
 * Turns the pointer's position and a colour into three placed lines of text, each measured on its
 * own, shrunk if it is too wide and given a frame for the caller to draw at.
 */
#include "overlay/MagnifierReadout.h"

#include "core/ColorNames.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr qreal kInset = 6;        // left and right of the text
constexpr qreal kLineStep = 13;    // from one line to the next
constexpr qreal kFirstLine = 27;   // bottom of the first line above the box's bottom
constexpr int kSmallestPixels = 7; // a line never shrinks below this

QFont readoutFont(int pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

const QFont &magnifierFont()
{
    static const QFont font = readoutFont(10);
    return font;
}

QList<ReadoutLine> magnifierReadout(const QRectF &box, QPoint position, const QColor &color)
{
    const QStringList texts{
        QStringLiteral("%1, %2").arg(position.x()).arg(position.y()),
        QString::asprintf("#%02X%02X%02X", color.red(), color.green(), color.blue()) +
            QStringLiteral("  ") + ColorNames::name(color.red(), color.green(), color.blue()),
        QStringLiteral("RGB(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue()),
    };
    const qreal room = box.width() - 2 * kInset;
    QList<ReadoutLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QFont font = magnifierFont();
        qreal width = QFontMetricsF(font).horizontalAdvance(texts[i]);
        // Tries 9, 8 and then 7 pixels and stops at the first size that fits. A text too wide even
        // at 7 keeps that size, and only its frame's width is held to the room.
        for (int px = font.pixelSize() - 1; width > room && px >= kSmallestPixels; --px) {
            font = readoutFont(px);
            width = QFontMetricsF(font).horizontalAdvance(texts[i]);
        }
        const qreal height = QFontMetricsF(font).height();
        // With y going up, the bottoms of the lines lie 27, 14 and 1 above the box's bottom, so
        // the position is the top line.
        const QRectF frame(box.x() + kInset, box.y() + kFirstLine - qreal(i) * kLineStep,
                           std::min(std::ceil(width), room), height);
        lines.append({texts[i], font, frame});
    }
    return lines;
}

} // namespace vistrel
