#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace vistrel::test {

// A page of short sparse lines ("Line 1", "Line 2", ...: 15-pixel text, kSparseGap rows
// apart) on white, and the side panel of a web page that stands still beside it: entries on
// a grey ground, one of them marked, a border on its right.
constexpr int kSparseGap = 90;

inline QImage sparseLinesPage(int width, int height)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(0xffffffff);
    QPainter p(&page);
    QFont font;
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    for (int i = 0; 40 + i * kSparseGap < height; ++i)
        p.drawText(16, 40 + i * kSparseGap, QStringLiteral("Line %1").arg(i + 1));
    return page;
}

inline QImage sidePanel(int width, int height)
{
    QImage panel(width, height, QImage::Format_RGB32);
    panel.fill(0xffeef1f5);
    QPainter p(&panel);
    p.fillRect(0, 64, width - 1, 28, QColor(0xd6, 0xe4, 0xf8));
    QFont font;
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(0x30, 0x38, 0x48));
    const char *entries[] = {"Overview", "Reading", "Notes", "Archive",  "Shared",
                             "Recent",   "Tags",    "Trash", "Settings", "Help"};
    for (int i = 0; i < 10 && 44 + i * 36 < height; ++i)
        p.drawText(20, 44 + i * 36, QString::fromLatin1(entries[i]));
    p.setPen(QColor(0xc0, 0xc4, 0xcc));
    p.drawLine(width - 1, 0, width - 1, height - 1);
    return panel;
}

} // namespace vistrel::test
