/*
 * Passes a finished image on to the clipboard, a file or a pinned window. Each function stands
 * alone and keeps no state between calls.
 */
#include "aiwindow/AIResultActions.h"

#include "capture/ScreenLayout.h"
#include "core/Coroutines.h"
#include "core/Localization.h"
#include "output/Output.h"
#include "output/Toast.h"

#include <QCursor>
#include <QFileInfo>

#include <QCoroTask>

#include <algorithm>

namespace vistrel::AIResultActions {

void copy(const QImage &image)
{
    Output::copy(image, 1);
    Toast::show(L(QStringLiteral("已复制")));
}

void save(const QImage &image, bool saveAs, QObject *context)
{
    if (saveAs) {
        Output::saveAs(image);
        return;
    }
    launch(Output::save(image), context, [](const std::optional<QString> &path) {
        // Without a path no toast appears.
        if (path)
            Toast::show(LF(QStringLiteral("已保存：%@"), {QFileInfo(*path).fileName()}));
    });
}

void pin(const QImage &image,
         const std::function<void(const QImage &image, qreal scale, const QRectF &at)> &pin)
{
    if (!pin)
        return;
    pin(image, 2, pinFrame(image.size(), QCursor::pos(), ScreenLayout::current()));
}

QRectF pinFrame(QSize pixels, QPointF pointer, const ScreenLayout &layout)
{
    // Two pixels make one point: 1024 × 1024 pixels become 512 × 512 points.
    const qreal w = std::min(pixels.width() * 0.5, 900.0);
    const qreal h = std::min(pixels.height() * 0.5, 700.0);
    const QPointF centre = layout.flip(pointer);
    // After flip() y grows upwards, so subtracting half the height gives the bottom edge, the
    // frame's origin.
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

} // namespace vistrel::AIResultActions
