#pragma once

#include "longshot/Stitcher.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace vistrel {

// Results as the capture log names them, in test failures.
inline void PrintTo(const Stitcher::Result &result, std::ostream *out)
{
    *out << result.name().toStdString();
}

} // namespace vistrel

namespace vistrel::test {

// A document page that never repeats: lines of blocky random "glyphs" in a per-line ink
// colour, separated by blank gaps of varying height (or, without gaps, no two rows alike).
// Every channel has its two low bits clear, so tests can add noise below the precision of
// the row hash.
QImage makePage(int width, int height, unsigned seed, bool gaps = true);

// What the screen shows while a page scrolls inside a window with a fixed header (a
// toolbar) and a fixed footer (a status bar).
struct Window {
    int width = 320;
    int height = 240;
    int header = 24;
    int footer = 16;
    int content() const { return height - header - footer; }
};

class ScrollingScene {
public:
    ScrollingScene(const Window &window, int pageHeight, unsigned seed, bool gaps = true);

    const Window &window() const { return m_window; }
    const QImage &page() const { return m_page; }
    QImage headerImage() const { return m_header; }
    QImage footerImage() const { return m_footer; }

    // The window with the page scrolled down by offset rows.
    QImage frameAt(int offset) const;
    // Header, the page from its top down to the last row shown at offset, footer: what a
    // capture that ended at offset should produce.
    QImage expectedUpTo(int offset) const;

private:
    Window m_window;
    QImage m_page;
    QImage m_header;
    QImage m_footer;
};

// Stacks images of one width top to bottom (Format_RGB32).
QImage stack(const std::vector<QImage> &parts);

// Transposes by the definition, pixel by pixel (the reference for the stitcher's own).
QImage naiveTranspose(const QImage &image);

// The image as a screen grab may deliver it: Format_RGB32 whose fourth byte is 0.
QImage withZeroFourthByte(const QImage &image);

// Pixel-by-pixel comparison of the colour channels selected by mask (0x00RRGGBB bits).
::testing::AssertionResult samePixels(const QImage &actual, const QImage &expected,
                                      quint32 mask = 0x00ffffff);

} // namespace vistrel::test
