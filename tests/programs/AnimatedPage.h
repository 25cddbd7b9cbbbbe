#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

#include <random>

namespace vistrel::test {

// What changes by itself near the end of an animated page: a spinner (wide enough to span
// several of the stitcher's segment columns, and lower than a band it would compare on its
// own) and a blinking caret. Their places count back from the
// page's last row.
constexpr int kSpinnerFromEnd = 70;
constexpr int kCaretFromEnd = 190;

inline QRect spinnerRect(int pageHeight)
{
    return {100, pageHeight - kSpinnerFromEnd, 48, 10};
}
inline QRect caretRect(int pageHeight)
{
    return {250, pageHeight - kCaretFromEnd, 2, 14};
}

// The spinner at `phase` (blocks of random shades drawn anew at each phase: no two phases look
// alike, as an antialiased turning spinner never does) and the caret on or off.
inline void paintSpinner(QPainter &p, const QRect &r, int phase)
{
    std::mt19937 shades(unsigned(phase) * 2654435761u + 1u);
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 4)
            p.fillRect(x, y, 4, 2, QColor::fromRgb(shades() | 0xff000000u));
    }
}
inline void paintCaret(QPainter &p, const QRect &r, bool on)
{
    p.fillRect(r, on ? QColor(0x10, 0x10, 0x10) : QColor(0xf8, 0xf8, 0xf4));
}

} // namespace vistrel::test
