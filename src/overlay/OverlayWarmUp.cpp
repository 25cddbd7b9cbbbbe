#include "overlay/OverlayWarmUp.h"

#include "hud/HUDPanel.h"
#include "overlay/CaptureSession.h"
#include "overlay/ClosureView.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <utility>

namespace vistrel {

namespace {

OverlayWarmUp *g_warmUp = nullptr;
std::function<void(bool ran)> g_stepHook;

// Paints the part of the view into an image nobody sees, at the scale of the screen the view
// stands for, as the view's own paint would (a bar with its shadow).
void paintAside(OverlayView &view, QWidget *part, qreal scale)
{
    if (!part || part->size().isEmpty())
        return;
    // A hidden part paints nothing; showing it in a view that is never shown maps nothing.
    part->show();
    const QRect area = part->geometry();
    QImage image((QSizeF(area.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
}

// Paints a few of the bar's controls on their own (`count` from the `first`): the first of
// them loads the fonts of the icons, so a bar's first paint is shared out over several steps.
void paintControlsAside(QWidget *bar, int first, int count, qreal scale)
{
    if (!bar)
        return;
    const QList<QWidget *> controls = bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (int i = first; i < std::min(first + count, int(controls.size())); ++i) {
        QWidget *control = controls[i];
        QImage image((QSizeF(control->size()) * scale).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            continue;
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        control->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

} // namespace

OverlayWarmUp::OverlayWarmUp()
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &OverlayWarmUp::runStep);
}

void OverlayWarmUp::start(int delayMs)
{
    if (!g_warmUp) {
        // Lives as long as the process; it does nothing while no steps are left.
        g_warmUp = new OverlayWarmUp;
    } else if (!finished()) {
        return;
    }
    g_warmUp->planned_ = false;
    g_warmUp->timer_.start(delayMs);
}

bool OverlayWarmUp::finished()
{
    return g_warmUp && g_warmUp->planned_ && g_warmUp->steps_.isEmpty();
}

void OverlayWarmUp::setStepHook(std::function<void(bool ran)> hook)
{
    g_stepHook = std::move(hook);
}

void OverlayWarmUp::planSteps()
{
    planned_ = true;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window goes with its screen, possibly between two steps.
    QList<QPointer<OverlayWindow>> windows;
    for (OverlayWindow *window : OverlayWindow::all())
        windows.append(window);

    // The pointer the overlay shows, loaded from the cursor theme once.
    steps_.append([windows] {
        for (OverlayWindow *window : windows) {
            if (window)
                window->setCursor(Qt::CrossCursor);
        }
    });

    // A view of a small stand-in for the screen: its bars lay out their texts (loading the
    // fonts) as the real ones will; painting them renders the icons and the style's controls.
    auto view = std::make_shared<std::unique_ptr<OverlayView>>();
    const QPointer<QScreen> onScreen(screen);
    steps_.append([view, onScreen] {
        if (!onScreen)
            return;
        const QSize points = onScreen->geometry().size();
        QImage standIn(std::max(1, points.width() / 16), std::max(1, points.height() / 16),
                       QImage::Format_RGB32);
        if (standIn.isNull())
            return;
        standIn.fill(Qt::darkGray);
        *view = std::make_unique<OverlayView>(ScreenShot(onScreen, 0, standIn), QList<QRectF>{},
                                              nullptr);
        (*view)->setObjectName(QLatin1String(kStandInName));
    });
    const qreal scale = screen->devicePixelRatio();
    constexpr int kControlsAtOnce = 5;
    constexpr int kToolbarControls = 20; // at most, the separators included
    for (int first = 0; first < kToolbarControls; first += kControlsAtOnce) {
        steps_.append([view, scale, first] {
            if (*view)
                paintControlsAside((*view)->toolbar(), first, kControlsAtOnce, scale);
        });
    }
    steps_.append([view, scale] {
        if (*view)
            paintAside(**view, (*view)->toolbar(), scale);
    });
    steps_.append([view, scale] {
        if (*view)
            paintAside(**view, (*view)->topBar(), scale);
    });
    steps_.append([view, scale] {
        if (!*view)
            return;
        for (ClosureView *part : {(*view)->hintView(), (*view)->magnifierView()})
            paintAside(**view, part, scale);
    });
    steps_.append([view] { view->reset(); });

    for (const QPointer<OverlayWindow> &window : windows) {
        for (int band = 0; band < window->backingStoreBands(); ++band) {
            steps_.append([window, band] {
                if (window)
                    window->prepareBackingStore(band);
            });
        }
    }
}

void OverlayWarmUp::runStep()
{
    if (!planned_)
        planSteps();
    if (steps_.isEmpty())
        return;
    // A live capture has the main thread to itself; the steps go on once it has ended.
    if (CaptureSession::current()) {
        if (g_stepHook)
            g_stepHook(false);
        connect(
            CaptureSession::events(), &CaptureEvents::ended, this,
            [this] { timer_.start(kStepGapMs); }, Qt::SingleShotConnection);
        return;
    }
    const std::function<void()> step = steps_.takeFirst();
    step();
    if (g_stepHook)
        g_stepHook(true);
    if (!steps_.isEmpty())
        timer_.start(kStepGapMs);
}

} // namespace vistrel
