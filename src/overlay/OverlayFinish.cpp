// How a capture ends: the final image, the common end step and every finishing action with
// its hand-off and confirmation.

#include "capture/ScreenLayout.h"
#include "core/ColorFormat.h"
#include "core/ColorNames.h"
#include "core/Localization.h"
#include "core/OpenWith.h"
#include "core/Prefs.h"
#include "longshot/LongShotController.h"
#include "output/HandOffs.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "overlay/CaptureSession.h"
#include "overlay/FinalRender.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayView.h"
#include "overlay/Presentation.h"
#include "record/ScreenRecorder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QTimer>

namespace vistrel {

FinalRenderInput OverlayView::finalInput(bool effects)
{
    FinalRenderInput in;
    in.screenshot = shot_.image;
    in.scale = state_.scale;
    in.bounds = state_.bounds;
    in.selection = state_.selection;
    in.annotations = state_.log.annotations();
    const bool anyMosaic =
        std::any_of(in.annotations.cbegin(), in.annotations.cend(),
                    [](const AnnotationRef &a) { return a->tool == Tool::mosaic; });
    // An opened image's result makes its own mosaic, at the image's pixels.
    in.mosaic = anyMosaic && !opened_ ? mosaicImage() : nullptr;
    in.effects = effects;
    in.corner = state_.corner;
    in.shadowOn = state_.shadowOn;
    in.shadowSize = Prefs::shadowSize();
    in.shadowColor = Prefs::shadowColor();
    in.opened = opened_;
    in.canvas = openedImageBackdrop();
    return in;
}

std::optional<QImage> OverlayView::render(bool effects)
{
    return renderFinal(finalInput(effects));
}

QString OverlayView::pixelSizeOf(const QRectF &rect) const
{
    if (opened_) {
        FinalRenderInput in;
        in.selection = rect;
        in.opened = opened_;
        if (const std::optional<FinalGeometry> g = finalGeometry(in))
            return QStringLiteral("%1 × %2").arg(g->grid.width()).arg(g->grid.height());
    }
    return overlay::pixelSizeText(rect.size(), state_.scale);
}

std::optional<OverlayView::Finished> OverlayView::finish(bool effects)
{
    commitText();
    const FinalRenderInput in = finalInput(effects);
    const std::optional<FinalGeometry> geometry = finalGeometry(in);
    std::optional<QImage> image = renderFinal(in);
    if (!image || !geometry)
        return std::nullopt;
    if (state_.selection)
        Prefs::setLastRegion(LastRegion{shot_.displayID, *state_.selection});
    endSession();
    return Finished{std::move(*image), geometry->scale};
}

void OverlayView::doneAction()
{
    const std::optional<Finished> done = finish(true);
    if (!done)
        return;
    // After the current event, once the overlays are gone.
    QTimer::singleShot(0, qApp, [image = done->image, scale = done->scale] {
        if (!Prefs::autoSave()) {
            Output::copy(image, scale);
            Toast::show(L(QStringLiteral("已复制到剪贴板")));
            return;
        }
        Output::copyAndSave(image, scale, [](const std::optional<QString> &path) {
            if (path)
                Toast::show(LF(QStringLiteral("已复制，并保存到 %@"),
                               {QFileInfo(QFileInfo(*path).absolutePath()).fileName()}));
            else
                Toast::show(L(QStringLiteral("已复制到剪贴板")));
        });
    });
}

void OverlayView::saveAction()
{
    const bool saveAs = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    const std::optional<Finished> done = finish(true);
    if (!done)
        return;
    if (saveAs) {
        Output::copy(done->image, done->scale);
        Output::saveAs(done->image);
        return;
    }
    Output::copyAndSave(done->image, done->scale, [](const std::optional<QString> &path) {
        if (path)
            Toast::show(LF(QStringLiteral("已保存：%@"), {QFileInfo(*path).fileName()}));
    });
}

void OverlayView::saveAndOpen()
{
    if (!state_.selection || state_.editAnno)
        return;
    const std::optional<Finished> done = finish(true);
    if (!done)
        return;
    Output::copyAndSave(done->image, done->scale, [](const std::optional<QString> &path) {
        if (!path)
            return;
        const QString error = OpenWith::open(*path, [](const QString &reason) {
            Toast::show(LF(QStringLiteral("打开失败：%@"), {reason}));
        });
        // The program named is the one that opens files of this type.
        const QString type = QMimeDatabase().mimeTypeForFile(*path).name();
        if (error.isEmpty())
            Toast::show(LF(QStringLiteral("已保存，用「%@」打开"), {OpenWith::appNameFor(type)}));
        else
            Toast::show(LF(QStringLiteral("打开失败：%@"), {error}));
    });
}

void OverlayView::pinAction()
{
    const auto pin = services_->handOffs.pin;
    if (!state_.selection || !pin)
        return;
    // The same place in global points (origin bottom left), taken before the view goes.
    const QRectF at = ScreenLayout::current().regionToGlobal(shot_.frame, *state_.selection);
    if (const std::optional<Finished> done = finish(false))
        pin(done->image, done->scale, at);
}

void OverlayView::ocrAction()
{
    const auto recognize = services_->handOffs.recognize;
    if (!recognize)
        return;
    if (const std::optional<Finished> done = finish(false))
        recognize(done->image);
}

void OverlayView::translateAction()
{
    const auto translate = services_->handOffs.translate;
    if (!translate)
        return;
    if (const std::optional<Finished> done = finish(false))
        translate(done->image);
}

void OverlayView::shellAction()
{
    const auto shell = services_->handOffs.shell;
    if (!shell)
        return;
    if (const std::optional<Finished> done = finish(false))
        shell(done->image, done->scale);
}

void OverlayView::longAction()
{
    handOffRegion(false);
}

void OverlayView::recordAction()
{
    handOffRegion(true);
}

void OverlayView::handOffRegion(bool toRecorder)
{
    if (!state_.selection)
        return;
    const QRectF region = *state_.selection;
    Prefs::setLastRegion(LastRegion{shot_.displayID, region});
    QScreen *screen = shot_.screen.data();
    endSession();
    // The region as selected; annotations are not part of it.
    if (toRecorder)
        ScreenRecorder::start(screen, region);
    else
        LongShotController::start(screen, region);
}

void OverlayView::cancelAction()
{
    endSession();
}

bool OverlayView::copyColor()
{
    const std::optional<QColor> c = colorAt(state_.mouse);
    if (!c)
        return false;
    const QString text = ColorFormat::current().format(c->red(), c->green(), c->blue());
    Output::copyText(text);
    Toast::show(LF(QStringLiteral("已复制颜色 %@（%@）"),
                   {text, ColorNames::name(c->red(), c->green(), c->blue())}));
    return true;
}

} // namespace vistrel
