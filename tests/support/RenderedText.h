#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace vistrel::test {

// Lines of interface text drawn the way a screen shows them: anti-aliased, dark on light,
// in a family of the Noto CJK fonts at a pixel size, with some margin around them.
inline QImage renderedText(const QStringList &lines, const QString &family, int pixelSize,
                           QColor ink = QColor(30, 30, 30), QColor paper = Qt::white)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height() + pixelSize / 2;
    QImage image(width + 2 * pixelSize, int(lines.size()) * lineHeight + 2 * pixelSize,
                 QImage::Format_RGB32);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(ink);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize, pixelSize + int(i) * lineHeight + metrics.ascent(), lines[i]);
    return image;
}

} // namespace vistrel::test
