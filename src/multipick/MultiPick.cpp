/*
 * Lets several windows, with or without the desktop picture, be picked on one overlay view and
 * turned into a single image. The view's state holds the selection; refresh() turns it into
 * highlight widgets and a button bar, and starts reading the desktop picture when that is
 * selected. The button actions that need an image go through withImage(), which waits for that
 * picture if necessary, renders, and passes on the image, its scale and the number of windows.
 * Each action then closes the overlay through cancelAction() and gives the image to the clipboard,
 * a file or a hand-off. The MultiPick object is a direct child of its view, which is how later
 * calls find it again.
 */
#include "multipick/MultiPick.h"

#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "gfx/Geometry.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/RowLayout.h"
#include "multipick/MultiRender.h"
#include "output/HandOffs.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "overlay/BarButton.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayView.h"
#include "platform/DesktopPicture.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vistrel {

namespace {

QFuture<QImage> loadDesktopPicture(QScreen *screen)
{
    // With no screen to ask, an empty rectangle is passed on.
    return DesktopPicture::load(workPool(), screen ? ScreenLayout::areaOf(screen).native : QRect());
}

// One picked window at full brightness above the dimmed screen, with a green border.
class MultiHighlight : public QWidget {
public:
    // The window rectangle is flipped once here, and rect_ keeps its fractions while the widget's
    // own geometry is rounded outwards to whole units.
    MultiHighlight(OverlayView &view, const QRectF &windowRect)
        : QWidget(&view), view_(&view), image_(view.shot().image), scale_(view.state().scale),
          rect_(gfx::flipY(windowRect, view.height()))
    {
        setObjectName(QStringLiteral("multiHighlight"));
        // Clicks fall through to the view beneath, so a picked window can still be clicked there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(rect_.toAlignedRect());
        // Beneath the annotations, the live drawing and the bars.
        lower();
        // A child widget added to a parent already on screen stays hidden until it is shown.
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setClipPath(outsideTheSelectionsEdge());
        // Subtracting the whole-number widget position keeps the fraction of rect_, so the picture
        // lines up with the screenshot beneath.
        const QRectF target = rect_.translated(-QPointF(pos()));
        // The source rectangle is in image pixels: at scale 2, a window at (100, 50) sized 300 x
        // 200 is read from (200, 100) sized 600 x 400.
        const qreal k = scale_;
        p.drawImage(target, image_,
                    QRectF(rect_.x() * k, rect_.y() * k, rect_.width() * k, rect_.height() * k));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(0.2f, 0.8f, 0.4f), 3));
        p.setBrush(Qt::NoBrush);
        // The pen is 3 wide and centred on its path, so an inset of 1.5 keeps the whole stroke
        // inside the window's rectangle.
        p.drawRect(target.adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    // The highlight lies above the view, whose painting holds the selection's border and
    // handles: it leaves them showing.
    QPainterPath outsideTheSelectionsEdge() const
    {
        QPainterPath all;
        all.addRect(QRectF(rect()));
        const std::optional<HoleLook> look = view_ ? view_->state().holeLook() : std::nullopt;
        if (!look)
            return all;
        const QPointF origin(pos());
        QPainterPath edge;
        edge.addRect(gfx::flipY(look->borderRect, view_->height()).translated(-origin));
        QPainterPathStroker band;
        // Only the outline is stroked, so the inside of the selection stays painted. The band is
        // half a unit wider than the border on either side: a border of 2 cuts a band of 3.
        band.setWidth(look->borderWidth + 1);
        QPainterPath cut = band.createStroke(edge);
        if (look->handles) {
            for (const QPointF &h : overlay::handlePoints(look->rect)) {
                const QPointF at = gfx::flipY(h, view_->height()) - origin;
                cut.addEllipse(at, 5.5, 5.5);
            }
        }
        return all.subtracted(cut);
    }

    QPointer<OverlayView> view_;
    // QImage shares its pixels implicitly, so a highlight does not duplicate the screenshot.
    QImage image_;
    qreal scale_;
    QRectF rect_; // in the view's Qt coordinates
};

} // namespace

MultiPick::MultiPick(OverlayView &view) : QObject(&view), view_(view)
{
    setObjectName(QStringLiteral("multiPick"));
}

// Creates the object on first use; the view owns it as its parent.
MultiPick &MultiPick::of(OverlayView &view)
{
    if (MultiPick *pick = find(view))
        return *pick;
    return *new MultiPick(view);
}

MultiPick *MultiPick::find(const OverlayView &view)
{
    return view.findChild<MultiPick *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QWidget *> MultiPick::highlights() const
{
    QList<QWidget *> shown;
    for (const QPointer<QWidget> &h : highlights_) {
        if (h)
            shown.append(h);
    }
    return shown;
}

QPushButton *MultiPick::button(const QString &title) const
{
    if (!bar_)
        return nullptr;
    for (QPushButton *b : bar_->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->text() == menuTitle(title))
            return b;
    return nullptr;
}

// Also true for a read that ended without a picture, so render() checks for a result separately.
bool MultiPick::desktopPictureReady() const
{
    return desktop_ && desktop_->isFinished();
}

void MultiPick::refresh()
{
    const OverlayState &s = view_.state();
    for (const QPointer<QWidget> &h : std::as_const(highlights_))
        delete h.data();
    highlights_.clear();
    // Indices outside windowRects are skipped. Each new highlight lowers itself, so where windows
    // overlap, the one earlier in the list stays on top.
    for (const int index : s.multi) {
        if (index >= 0 && index < s.windowRects.size())
            highlights_.append(new MultiHighlight(view_, s.windowRects[index]));
    }
    // Read ahead, so that the picture is there when a button asks for it.
    if (s.multiDesktop && !desktop_)
        desktop_ = loadDesktopPicture(view_.shot().screen.data());

    // Tested after the old highlights were deleted, so emptying the selection removes them as
    // well.
    if (s.multi.isEmpty() && !s.multiDesktop) {
        if (bar_)
            bar_->hide();
        return;
    }
    if (!bar_) {
        bar_ = new HUDPanel(&view_);
        bar_->setObjectName(QStringLiteral("multiBar"));
        bar_->hide();
        label_ = hudLabel(QString(), 13, bar_);
    }
    label_->setText(multiLabelText(int(s.multi.size()), s.multiDesktop));
    label_->adjustSize();

    QList<QWidget *> row{label_, separator(20, bar_)};
    const auto add = [&](const QString &title, void (MultiPick::*action)()) {
        QPushButton *b = barButton(title, bar_);
        QObject::connect(b, &QPushButton::clicked, this, action);
        row.append(b);
    };
    add(L(QStringLiteral("完成")), &MultiPick::done);
    add(L(QStringLiteral("保存")), &MultiPick::save);
    // Framing and pinning show only in builds that have those windows.
    if (view_.services().handOffs.shell)
        add(L(QStringLiteral("带壳")), &MultiPick::shell);
    if (view_.services().handOffs.pin)
        add(L(QStringLiteral("贴图")), &MultiPick::pin);
    QPushButton *cancel = barButton(L(QStringLiteral("取消")), bar_);
    QObject::connect(cancel, &QPushButton::clicked, &view_, &OverlayView::cancelAction);
    row.append(cancel);
    layoutRow(row, bar_, 38, 12, 6);

    // Centred, 90 points above the display's bottom edge.
    const int x = int(std::lround((view_.width() - bar_->width()) * 0.5));
    // In a view of 1440 x 900, a bar of 400 x 38 lands at x = 520, y = 772.
    bar_->move(x, view_.height() - 90 - bar_->height());
    bar_->setVisible(!s.multi.isEmpty());
    bar_->raise();
}

std::optional<QImage> MultiPick::render() const
{
    const OverlayState &s = view_.state();
    MultiRenderInput in;
    in.screenshot = view_.shot().image;
    in.scale = s.scale;
    in.bounds = s.bounds;
    in.windowRects = s.windowRects;
    in.picked = s.multi;
    in.onDesktop = s.multiDesktop;
    // A finished future may hold no result, and result() must not be called then; the desktop
    // picture is left unset in that case.
    if (s.multiDesktop && desktop_ && desktop_->isFinished() && desktop_->resultCount() > 0)
        in.desktopPicture = desktop_->result();
    return renderMulti(in);
}

void MultiPick::withImage(const std::function<void(const QImage &, qreal, int)> &act)
{
    // While one action waits for the picture, further ones are dropped, not queued.
    if (acting_)
        return;
    if (view_.state().multiDesktop && !desktopPictureReady()) {
        // The picture is still being read: act once it is there (or known missing).
        if (!desktop_)
            desktop_ = loadDesktopPicture(view_.shot().screen.data());
        acting_ = true;
        // With this object as context, the continuation runs in its thread and is dropped if the
        // object is destroyed first.
        desktop_->then(this, [this, act](const QImage &) {
            // Must be cleared before the call below, which would otherwise return at its first
            // check. That call reads the state anew, so the image shows the selection as it is
            // when the picture arrives.
            acting_ = false;
            withImage(act);
        });
        return;
    }
    const std::optional<QImage> image = render();
    if (!image)
        return;
    act(*image, view_.state().scale, int(view_.state().multi.size()));
}

void MultiPick::done()
{
    withImage([this](const QImage &image, qreal scale, int count) {
        view_.cancelAction();
        // After the current event, once the overlays are gone.
        QTimer::singleShot(0, qApp, [image, scale, count] {
            const QString copied = LF(QStringLiteral("已复制 %@ 个窗口"), {QString::number(count)});
            // With the automatic save, the confirmation comes once the save has ended; a
            // failed save has said that the windows are on the clipboard.
            if (Prefs::autoSave()) {
                Output::copyAndSave(image, scale, [copied](const std::optional<QString> &path) {
                    if (path)
                        Toast::show(copied);
                });
            } else {
                Output::copy(image, scale);
                Toast::show(copied);
            }
        });
    });
}

void MultiPick::save()
{
    withImage([this](const QImage &image, qreal scale, int) {
        view_.cancelAction();
        Output::copyAndSave(image, scale, [](const std::optional<QString> &path) {
            // Without a path nothing was saved, and no confirmation is shown.
            if (path)
                Toast::show(LF(QStringLiteral("已保存：%@"), {QFileInfo(*path).fileName()}));
        });
    });
}

void MultiPick::shell()
{
    // A copy of the hand-off is captured, so calling it after cancelAction() does not depend on
    // the view.
    const auto handoff = view_.services().handOffs.shell;
    if (!handoff)
        return;
    withImage([this, handoff](const QImage &image, qreal scale, int) {
        view_.cancelAction();
        handoff(image, scale);
    });
}

void MultiPick::pin()
{
    const auto handoff = view_.services().handOffs.pin;
    if (!handoff)
        return;
    withImage([this, handoff](const QImage &image, qreal scale, int) {
        // flip() takes a rectangle, so the pointer is wrapped in one of zero size, whose corners
        // all coincide. It is read once the image is ready, which may be later than the click.
        const QPointF pointer =
            ScreenLayout::current().flip(QRectF(QPointF(QCursor::pos()), QSizeF(0, 0))).topLeft();
        const QRectF at = multiPinRect(image.size(), scale, pointer);
        view_.cancelAction();
        handoff(image, scale, at);
    });
}

// Connects the overlay's hooks to this code. Finishing through the hook takes the same path as the
// bar's first button, and either hook creates the view's MultiPick if there is none yet.
void installMultiPick()
{
    OverlayHooks &hooks = OverlayHooks::shared();
    hooks.refreshMultiPick = [](OverlayView &view) { MultiPick::of(view).refresh(); };
    hooks.finishMultiPick = [](OverlayView &view) { MultiPick::of(view).done(); };
}

} // namespace vistrel
