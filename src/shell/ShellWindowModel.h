#pragma once

#include "shell/ShellStyle.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vistrel {

class PrefStore;

// The shell window's choice of frame and backdrop.
struct ShellChoice {
    ShellStyle style = ShellStyle::MacWindow;
    ShellBackground background = ShellBackground::Transparent;
    bool operator==(const ShellChoice &) const = default;
};

// The choice the last shell window left: "shellStyle" read as an integer (numeric text
// counts), "shellBG2" only when stored as an integer number; anything absent, unreadable
// or outside the cases gives the first case.
ShellChoice storedShellChoice(const PrefStore &prefs);
void storeShellChoice(PrefStore &prefs, ShellChoice choice);

// Where the shell window pins its framed image: a rectangle centred on the pointer (global
// points) of the image's size in points, each side limited on its own to 1000 × 760
// points (the pin then shrinks the image to fit without distortion).
QRectF shellPinRect(QSizeF framedPoints, QPointF pointer);

// An image of `imagePoints` shown in `bounds`: at its own size when it fits, else shrunk
// to fit with its aspect ratio kept; centred either way.
QRectF fitProportionallyDown(QSizeF imagePoints, const QRectF &bounds);

} // namespace vistrel
