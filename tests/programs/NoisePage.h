#pragma once

#include <QImage>
#include <QRandomGenerator>

namespace vistrel::test {

// Seeded blocks of noise (4 x 2 pixels) around a tint: no two rows of a page alike, so a
// stitch can only be right or visibly wrong.
inline QImage noisePage(int width, int height, quint32 seed, QRgb tint)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 4) {
            const quint32 v = random.generate();
            const QRgb c =
                qRgb((qRed(tint) + (v & 0x7f)) & 0xff, (qGreen(tint) + ((v >> 8) & 0x7f)) & 0xff,
                     (qBlue(tint) + ((v >> 16) & 0x7f)) & 0xff);
            for (int dy = 0; dy < 2 && y + dy < height; ++dy) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y + dy));
                for (int dx = 0; dx < 4 && x + dx < width; ++dx)
                    row[x + dx] = c;
            }
        }
    }
    return image;
}

} // namespace vistrel::test
