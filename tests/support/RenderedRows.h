#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace vistrel::test {

// Rows of cells drawn as a list view shows them (dark on white, anti-aliased, full hinting):
// each column at its own left edge, three character widths after the widest cell before it,
// in a font family at a pixel size. A row of one cell is a line of text.
inline QImage renderedRows(const QList<QStringList> &rows, const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    QList<int> widths;
    for (const QStringList &row : rows) {
        while (widths.size() < row.size())
            widths.append(0);
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], metrics.horizontalAdvance(row[i]));
    }
    QList<int> lefts;
    int width = 0;
    for (const int cell : widths) {
        lefts.append(width);
        width += cell + 3 * pixelSize;
    }
    const int lineHeight = metrics.height() + pixelSize / 2;
    QImage image(width - pixelSize, int(rows.size()) * lineHeight + 2 * pixelSize,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype i = 0; i < rows[r].size(); ++i)
            painter.drawText(pixelSize + lefts[i],
                             pixelSize + int(r) * lineHeight + metrics.ascent(), rows[r][i]);
    }
    return image;
}

// Rows from lines of cells apart by "|".
inline QList<QStringList> rowsOf(const char *text)
{
    QList<QStringList> rows;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char('|')));
    return rows;
}

} // namespace vistrel::test
