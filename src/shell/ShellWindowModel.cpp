/*
 * Keeps the last choice of frame and backdrop in the preferences, and works out where the framed
 * image goes when it is pinned or previewed. Reading starts from a default ShellChoice and
 * replaces each half on its own, so one bad value leaves the other intact.
 */
#include "shell/ShellWindowModel.h"

#include "core/Prefs.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {
const QString kStyleKey = QStringLiteral("shellStyle");
const QString kBackgroundKey = QStringLiteral("shellBG2");
constexpr qreal kPinMaxWidth = 1000;
constexpr qreal kPinMaxHeight = 760;
} // namespace

ShellChoice storedShellChoice(const PrefStore &prefs)
{
    ShellChoice choice;
    choice.style = shellStyleFromRaw(prefs.platformInteger(kStyleKey)).value_or(choice.style);
    // The backdrop counts only when it was stored as a whole number.
    const QJsonValue bg = prefs.value(kBackgroundKey);
    if (bg.isDouble()) {
        // A fraction is refused, not truncated: 2.0 selects Sunset, 2.5 keeps the default.
        const double raw = bg.toDouble();
        if (std::isfinite(raw) && raw == std::floor(raw))
            choice.background = shellBackgroundFromRaw(qint64(raw)).value_or(choice.background);
    }
    return choice;
}

void storeShellChoice(PrefStore &prefs, ShellChoice choice)
{
    prefs.setValue(kStyleKey, int(choice.style));
    prefs.setValue(kBackgroundKey, int(choice.background));
}

QRectF shellPinRect(QSizeF framedPoints, QPointF pointer)
{
    // An image of 1600 × 500 gives 1000 × 500 here, so the rectangle's proportions can differ from
    // the image's.
    const QSizeF size(std::min(framedPoints.width(), kPinMaxWidth),
                      std::min(framedPoints.height(), kPinMaxHeight));
    return {pointer.x() - size.width() / 2, pointer.y() - size.height() / 2, size.width(),
            size.height()};
}

QRectF fitProportionallyDown(QSizeF imagePoints, const QRectF &bounds)
{
    // Guards the divisions below; the empty result tells ShellPreview to draw no image.
    if (imagePoints.isEmpty() || bounds.isEmpty())
        return {bounds.center(), QSizeF(0, 0)};
    // The 1 prevents enlarging. For 1200 × 600 in 600 × 400 the factors are 0.5, 0.67 and 1,
    // giving 600 × 300.
    const qreal f = std::min(
        {bounds.width() / imagePoints.width(), bounds.height() / imagePoints.height(), qreal(1)});
    const QSizeF size = imagePoints * f;
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
            size.width(), size.height()};
}

} // namespace vistrel
