#pragma once

#include <QImage>

#include <random>

namespace vistrel::test {

// A listing (a table, a log): lines of kListingLine rows whose words repeat every
// kListingRepeat lines, drawn as blocky glyphs. Each line also carries its number, as blocks
// of another ink over the first three sixteenths of its width, so that lines a repetition
// apart differ there only and a missing or doubled line shows in the pixels (a narrower number
// column, in sixteenths of the width, as a code listing's line numbers). Unnumbered, the
// lines repeat to the pixel.
constexpr int kListingLine = 19;
constexpr int kListingRepeat = 16;

inline QImage listingPage(int width, int height, bool numbered = true, int numberSixteenths = 3)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(0xfff8f8f4);
    for (int i = 0; i * kListingLine < height; ++i) {
        std::mt19937 words(unsigned(i % kListingRepeat) + 1);
        std::mt19937 number(unsigned(i) * 7919u + 13u);
        for (int r = 3; r < kListingLine - 4 && i * kListingLine + r < height; ++r) {
            auto *row = reinterpret_cast<quint32 *>(page.scanLine(i * kListingLine + r));
            for (int x = 0; x + 3 <= width; x += 3) {
                const bool inNumber = numbered && x + 3 <= numberSixteenths * width / 16;
                std::mt19937 &rng = inNumber ? number : words;
                if (rng() % 3 == 0)
                    row[x] = row[x + 1] = row[x + 2] = inNumber ? 0xff802020u : 0xff202060u;
            }
        }
    }
    return page;
}

} // namespace vistrel::test
