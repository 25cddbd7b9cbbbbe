#pragma once

#include "hud/TemplateIcon.h"

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QSizeF>

namespace vistrel {

// The tray icon: a 20 × 18 point frame of three corner brackets (the top-right one left
// open for a four-pointed sparkle) around the word "Orb". Drawn in code as a template, so
// it takes the colour of the panel's text.
class MenuBarIcon {
public:
    static constexpr QSizeF size{20, 18};

    static TemplateIcon icon();

    // The icon for the tray, whose colour we cannot know: light strokes inside a thin dark
    // outline, so that it shows on dark and light panels alike. `scale` = pixels per point;
    // the picture has a one-point margin for the outline.
    static QImage trayImage(qreal scale);
    static QIcon trayIcon();

    // The parts, in the icon's points with the origin at the bottom left and y up.
    // The brackets as one open path (stroked 2.2 wide with round caps and joins).
    static QPainterPath brackets();
    // The sparkle as one closed path (filled); its right tip lies beyond the icon's edge.
    static QPainterPath sparkle();
};

} // namespace vistrel
