#pragma once

#include "shell/ShellStyle.h"

#include <QColor>
#include <QImage>

#include <optional>

namespace vistrel {

// Frames a captured image for presentation: inside a window, a browser, a laptop, a phone or
// a tablet, with a drop shadow on a padded backdrop. Pure drawing, no state.
class Shell {
public:
    // `image` in pixels, `scale` pixels per point. The result has the framed size in points
    // times `scale` (pixel ratio 1, the image's colour space, sRGB when it has none);
    // nothing when the bitmap cannot be made.
    static std::optional<QImage> render(const QImage &image, qreal scale, ShellStyle style,
                                        ShellBackground background);

    // An opaque sRGB colour standing for the image's border: the most frequent of the four
    // pixels one in from each corner (the first readable one when none is more frequent;
    // white when none can be read). It fills the parts of a device screen the image leaves.
    static QColor edgeColor(const QImage &image);
};

} // namespace vistrel
