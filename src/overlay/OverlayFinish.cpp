// How a capture ends: the final image, the common end step and every finishing action with
// its hand-off and confirmation.

#include "capture/AcrossScreens.h"
#include "capture/ScreenLayout.h"
#include "core/Background.h"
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
#include "overlay/OverlayWindow.h"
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
    in.largestPixels = services_->largestFinalPixels;
    if (const std::optional<WindowAcross> across = acrossNow()) {
        // The whole window, on a picture of its own made from every screen it crosses
        // (by withPicture(), off the main thread).
        in.bounds = across->window.size();
        in.selection = QRectF(QPointF(0, 0), in.bounds);
    }
    return in;
}

std::optional<OverlayView::WindowAcross> OverlayView::acrossNow() const
{
    if (!across_ || opened_ || state_.selection != across_->local ||
        !state_.log.annotations().isEmpty())
        return std::nullopt;
    return across_;
}

namespace {

// The input with the picture it is cut from: for a window across screens, that window made
// from the screens' captures. Any thread.
FinalRenderInput withPicture(FinalRenderInput in,
                             const std::optional<OverlayView::WindowAcross> &across)
{
    if (across)
        in.screenshot = pictureAcross(across->shots, across->window, in.scale);
    return in;
}

} // namespace

std::optional<QImage> OverlayView::render(bool effects)
{
    return renderFinal(withPicture(finalInput(effects), acrossNow()));
}

QString OverlayView::pixelSizeOf(const QRectF &rect) const
{
    if (opened_) {
        FinalRenderInput in;
        in.selection = rect;
        in.opened = opened_;
        in.largestPixels = services_->largestFinalPixels;
        if (const std::optional<FinalGeometry> g = finalGeometry(in))
            return QStringLiteral("%1 × %2").arg(g->grid.width()).arg(g->grid.height());
    }
    return overlay::pixelSizeText(rect.size(), state_.scale);
}

namespace {

// A finishing toast, with a word on the size when the image had to be made smaller.
QString withSizeNote(const QString &toast, const OverlayView::Finished &done)
{
    if (!done.reducedTo)
        return toast;
    const QString w = QString::number(done.reducedTo->width());
    const QString h = QString::number(done.reducedTo->height());
    if (toast.isEmpty())
        return LF(QStringLiteral("图片超出最大尺寸，已缩小为 %@ × %@ 像素"), {w, h});
    return LF(QStringLiteral("%@；图片超出最大尺寸，已缩小为 %@ × %@ 像素"), {toast, w, h});
}

// Shows a finishing toast; one with a size note stays long enough to be read.
void showFinishToast(const QString &toast, const OverlayView::Finished &done)
{
    if (done.reducedTo)
        Toast::show(withSizeNote(toast, done), 5);
    else if (!toast.isEmpty())
        Toast::show(toast);
}

} // namespace

void OverlayView::finish(bool effects, std::function<void(const Finished &)> then)
{
    CaptureSession *s = session();
    if (s && s->busy())
        return;
    commitText();
    const FinalRenderInput in = finalInput(effects);
    const std::optional<FinalGeometry> geometry = finalGeometry(in);
    if (!geometry)
        return;
    if (s)
        s->setBusy(true);
    const auto failed = [this] {
        if (CaptureSession *s = session())
            s->setBusy(false);
    };
    // The bitmap and the screenshot or image in it, then the annotations here (the text
    // renderer's caches belong to this thread), then corners and shadow. The result is
    // dropped when this view is gone by then.
    runThen(
        this, [in, across = acrossNow()] { return renderFinalBase(withPicture(in, across)); },
        [this, in, g = *geometry, then = std::move(then),
         failed](std::optional<FinalCanvas> canvas) mutable {
            if (!canvas) {
                failed();
                return;
            }
            drawFinalAnnotations(*canvas, in);
            auto effectsStep = [in, canvas = std::move(*canvas), scale = g.scale]() mutable {
                std::optional<QImage> image = finishFinalImage(std::move(canvas), in);
                // Marked with its scale here: the clipboard wants it so, and marking an image
                // that is shared copies all of it, which on the main thread would stall.
                if (image && image->devicePixelRatio() != scale)
                    image->setDevicePixelRatio(scale);
                return image;
            };
            runThen(this, std::move(effectsStep),
                    [this, g, then = std::move(then), failed](std::optional<QImage> image) {
                        if (!image) {
                            failed();
                            return;
                        }
                        if (state_.selection)
                            Prefs::setLastRegion(LastRegion{shot_.displayID, *state_.selection});
                        // Ended while still busy: a hotkey pressed meanwhile runs once the
                        // overlay has gone (a session that goes on is no longer busy).
                        endSession();
                        Finished done{std::move(*image), g.scale, std::nullopt};
                        if (g.reduced)
                            done.reducedTo = g.grid.size();
                        then(done);
                    });
        });
}

void OverlayView::doneAction()
{
    finish(true, [](const Finished &done) {
        // After the current event, once the overlays are gone.
        QTimer::singleShot(0, qApp, [done] {
            if (!Prefs::autoSave()) {
                Output::copy(done.image, done.scale);
                showFinishToast(L(QStringLiteral("已复制到剪贴板")), done);
                return;
            }
            Output::copyAndSave(done.image, done.scale, [done](const std::optional<QString> &path) {
                // A failure has said that the image is on the clipboard.
                if (path)
                    showFinishToast(LF(QStringLiteral("已复制，并保存到 %@"),
                                       {QFileInfo(QFileInfo(*path).absolutePath()).fileName()}),
                                    done);
            });
        });
    });
}

void OverlayView::saveAction()
{
    const bool saveAs = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    finish(true, [saveAs](const Finished &done) {
        if (saveAs) {
            Output::copy(done.image, done.scale);
            showFinishToast(QString(), done);
            Output::saveAs(done.image, true);
            return;
        }
        Output::copyAndSave(done.image, done.scale, [done](const std::optional<QString> &path) {
            if (path)
                showFinishToast(LF(QStringLiteral("已保存：%@"), {QFileInfo(*path).fileName()}),
                                done);
        });
    });
}

void OverlayView::saveAndOpen()
{
    if (!state_.selection || state_.editAnno)
        return;
    finish(true, [](const Finished &done) {
        Output::copyAndSave(done.image, done.scale, [done](const std::optional<QString> &path) {
            if (!path)
                return;
            const QString error = OpenWith::open(*path, [](const QString &reason) {
                Toast::show(LF(QStringLiteral("打开失败：%@"), {reason}));
            });
            // The program named is the one that opens files of this type.
            const QString type = QMimeDatabase().mimeTypeForFile(*path).name();
            if (error.isEmpty())
                showFinishToast(
                    LF(QStringLiteral("已保存，用「%@」打开"), {OpenWith::appNameFor(type)}), done);
            else
                Toast::show(LF(QStringLiteral("打开失败：%@"), {error}));
        });
    });
}

void OverlayView::pinAction()
{
    const auto pin = services_->handOffs.pin;
    if (!state_.selection || !pin)
        return;
    // The same place in global points (origin bottom left), taken before the view goes.
    const QRectF at = ScreenLayout::current().regionToGlobal(shot_.frame, *state_.selection);
    finish(false, [pin, at](const Finished &done) {
        pin(done.image, done.scale, at);
        showFinishToast(QString(), done);
    });
}

void OverlayView::ocrAction()
{
    const auto recognize = services_->handOffs.recognize;
    if (!recognize)
        return;
    finish(false, [recognize](const Finished &done) {
        recognize(done.image);
        showFinishToast(QString(), done);
    });
}

void OverlayView::translateAction()
{
    const auto translate = services_->handOffs.translate;
    if (!translate)
        return;
    finish(false, [translate](const Finished &done) {
        translate(done.image);
        showFinishToast(QString(), done);
    });
}

void OverlayView::shellAction()
{
    const auto shell = services_->handOffs.shell;
    if (!shell)
        return;
    finish(false, [shell](const Finished &done) {
        shell(done.image, done.scale);
        showFinishToast(QString(), done);
    });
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
    // The region as selected; annotations are not part of it.
    if (toRecorder) {
        endSession();
        ScreenRecorder::start(screen, region);
        return;
    }
    // Started while the overlays are still up, so that the capture can follow them leaving
    // the screen: its first frame waits until the page shows again where they stood.
    QList<QWidget *> overlays;
    if (const CaptureSession *s = session()) {
        for (OverlayWindow *w : s->windows())
            overlays.append(w);
    }
    LongShotController::start(screen, region, overlays);
    endSession();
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
