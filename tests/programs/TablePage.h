#pragma once

#include "programs/NoisePage.h"

#include <QImage>
#include <QPainter>

#include <random>

namespace vistrel::test {

// A page `height` pixels high: kTableLead pixels of noise, a table of rows alike to the pixel
// (a thin rule and the same blocky words in each, kTableRow pixels high, nothing that tells
// one row from another) as far as they fit, and kTableLead pixels of noise again.
constexpr int kTableRow = 15;
constexpr int kTableLead = 300;

inline QImage tablePage(int width, int height)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(0xffffffff);
    QPainter p(&page);
    p.drawImage(0, 0, noisePage(width, kTableLead, 7, qRgb(90, 30, 0)));
    p.drawImage(0, height - kTableLead, noisePage(width, kTableLead, 8, qRgb(0, 90, 30)));
    p.end();
    const int rows = (height - 2 * kTableLead) / kTableRow;
    for (int i = 0; i < rows; ++i) {
        const int top = kTableLead + i * kTableRow;
        auto *rule = reinterpret_cast<quint32 *>(page.scanLine(top));
        std::fill(rule, rule + width, 0xffd0d0d0u);
        std::mt19937 words(11);
        for (int r = 4; r < kTableRow - 3; ++r) {
            auto *row = reinterpret_cast<quint32 *>(page.scanLine(top + r));
            std::mt19937 line = words;
            for (int x = 8; x + 3 <= width - 8; x += 3) {
                if (line() % 3 == 0)
                    row[x] = row[x + 1] = row[x + 2] = 0xff202020u;
            }
            words.discard(7);
        }
    }
    return page;
}

} // namespace vistrel::test
