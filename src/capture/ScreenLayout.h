#pragma once

#include <QList>
#include <QRect>
#include <QRectF>

class QScreen;

namespace vistrel {

// One screen both as the window system sees it (device pixels of the desktop, origin
// top left) and as Qt lays it out (points, origin top left).
struct ScreenArea {
    QRect native;
    QRect logical;

    qreal scale() const
    {
        return logical.width() > 0 ? qreal(native.width()) / logical.width() : 1;
    }
};

// The arrangement of the screens, primary first, and the conversions between the desktop's
// pixels and the global points of our models (origin at the bottom left of the primary
// screen, y up).
class ScreenLayout {
public:
    explicit ScreenLayout(QList<ScreenArea> screens) : screens_(std::move(screens)) {}

    // The screens Qt knows now, in Qt's order (primary first).
    static ScreenLayout current();
    static ScreenArea areaOf(const QScreen *screen);

    const QList<ScreenArea> &screens() const { return screens_; }

    // A rectangle of desktop pixels in global points (bottom-left origin). Each screen may
    // have its own scale; the screen that holds the rectangle's centre decides (else the
    // one it overlaps most, else the primary).
    QRectF toGlobalPoints(const QRect &pixels) const;

    // A region of one screen, in points relative to the screen's frame (`screenFrame`, Qt's
    // global points) with the origin at its bottom left, as a selection on that screen is
    // given: in Qt's global points (origin top left), and in our global points (origin bottom
    // left of the primary screen).
    static QRectF regionToQt(const QRect &screenFrame, const QRectF &region);
    QRectF regionToGlobal(const QRect &screenFrame, const QRectF &region) const
    {
        return flip(regionToQt(screenFrame, region));
    }
    // A rectangle of Qt's global points on `screen` in desktop pixels, where Qt puts a window
    // of that geometry: its origin (from the screen's) and its size each rounded to the
    // nearest pixel, halves away from zero.
    static QRect qtToPixels(const ScreenArea &screen, const QRectF &points);
    // The same by the screen that holds the rectangle's centre; unchanged outside them all.
    QRect qtToPixels(const QRect &points) const;

    // The y-flip between Qt's top-left global points and the bottom-left ones: both ways.
    QRectF flip(const QRectF &rect) const;
    QPointF flip(QPointF point) const;

private:
    const ScreenArea *screenFor(const QRect &pixels) const;
    QList<ScreenArea> screens_;
};

} // namespace vistrel
