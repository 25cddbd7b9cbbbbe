#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <vector>

namespace vistrel::test {

// A font of `family` at `pixelSize`, hinted as a screen draws interface text.
inline QFont screenFont(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// `text` broken into lines no wider than `width` in `font`, at the spaces between words.
inline QStringList wrapped(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// Text set in columns side by side, as a page or a view shows it: each column's lines in its
// own family, one under the other from the top, `lineHeight` apart, the columns `gutter`
// apart, each `width` wide, on white.
struct PageColumn {
    QStringList lines;
    QString family;
};

inline QImage renderedColumns(const std::vector<PageColumn> &columns, int pixelSize, int width,
                              int gutter, int lineHeight)
{
    qsizetype rows = 0;
    for (const PageColumn &column : columns)
        rows = std::max(rows, column.lines.size());
    const int margin = pixelSize;
    QImage image(2 * margin + int(columns.size()) * width + int(columns.size() - 1) * gutter,
                 2 * margin + int(rows) * lineHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(30, 30, 30));
    for (size_t c = 0; c < columns.size(); ++c) {
        const QFont font = screenFont(columns[c].family, pixelSize);
        painter.setFont(font);
        const int ascent = QFontMetrics(font).ascent();
        const int left = margin + int(c) * (width + gutter);
        for (qsizetype i = 0; i < columns[c].lines.size(); ++i)
            painter.drawText(left, margin + int(i) * lineHeight + ascent, columns[c].lines[i]);
    }
    return image;
}

// A three-column list as a list view shows it: a label, column headers in grey, then rows of
// cells, in `family` at 14 px, the columns starting at `columnLefts`.
inline QImage renderedTable(const QString &label, const QStringList &headers,
                            const std::vector<QStringList> &rows, const QString &family,
                            const std::vector<int> &columnLefts = {16, 76, 136})
{
    const QFont font = screenFont(family, 14);
    QImage image(460, 70 + int(rows.size()) * 28, QImage::Format_RGB32);
    image.fill(QColor(246, 245, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const int ascent = QFontMetrics(font).ascent();
    painter.setPen(QColor(46, 52, 54));
    painter.drawText(8, 8 + ascent, label);
    painter.fillRect(QRect(8, 36, 444, image.height() - 44), Qt::white);
    painter.setPen(QColor(146, 149, 149));
    for (size_t c = 0; c < columnLefts.size(); ++c)
        painter.drawText(columnLefts[c], 40 + ascent, headers[qsizetype(c)]);
    painter.setPen(QColor(46, 52, 54));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < columnLefts.size(); ++c)
            painter.drawText(columnLefts[c], 68 + int(r) * 28 + ascent, rows[r][qsizetype(c)]);
    }
    return image;
}

} // namespace vistrel::test
