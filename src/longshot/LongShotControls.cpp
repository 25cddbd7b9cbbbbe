// The controls of the running scrolling capture: automatic scrolling, direction, status
// line, preview and failure box.

#include "capture/Permission.h"
#include "core/Localization.h"
#include "longshot/LongShotController.h"
#include "longshot/LongShotMath.h"
#include "longshot/LongShotWidgets.h"
#include "output/Toast.h"

#include <QCursor>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QtMath>

namespace vistrel {

// Acts as a switch. Stopping needs no permission, while starting asks for simulated input first.
// Button, unchanged count and clock change together at the end, so a new run begins with a count
// of zero and a clock of its own.
void LongShotController::toggleAuto()
{
    if (finished_)
        return;
    QString title;
    SymbolName symbol;
    if (auto_) {
        auto_ = false;
        title = QStringLiteral("自动滚动");
        symbol = "play.fill"_sym;
    } else if (!Permission::accessibility()) {
        // Leaves before anything is changed: auto_ stays false and the button keeps its look, so
        // the user has to press again once access is there.
        Permission::requestAccessibility();
        Toast::show(L(QStringLiteral("自动滚动需要 X 服务器的模拟输入（XTEST），也可以手动滚")), 3);
        return;
    } else {
        auto_ = true;
        title = QStringLiteral("停止滚动");
        symbol = "stop.fill"_sym;
    }
    if (autoButton_)
        autoButton_->set(L(title), symbol, auto_);
    // Cleared on stopping as well as on starting, so a count built up before the switch is not
    // carried past it.
    unchangedCount_ = 0;
    if (auto_) {
        // A newly made QElapsedTimer is invalid until start() is called. An empty optional stands
        // for no automatic run.
        autoStarted_.emplace();
        autoStarted_->start();
    } else {
        autoStarted_.reset();
    }
    // The synthetic wheel turns where the pointer is: bring it over a part of the region
    // that no window of ours covers (the toolbar itself may stand inside the region).
    if (auto_ && !pointerOnFreePart() && screen_) {
        // When no free point is found the pointer stays where it is; automatic scrolling is on all
        // the same.
        if (const std::optional<QPoint> free = longshot::freePoint(points_, ownWindowsArea()))
            QCursor::setPos(screen_, *free);
    }
}

void LongShotController::directionChanged(PillButton *button)
{
    // Once body rows are joined the direction is fixed, because they were stitched along the old
    // axis. The buttons are left untouched then.
    if (stitcher_->bodyRows() != 0 || !button)
        return;
    const bool h = button == hRadio_;
    if (vRadio_)
        vRadio_->setSelected(!h);
    if (hRadio_)
        hRadio_->setSelected(h);
    // The buttons are set before this test, so pressing the chosen one again still leaves the pair
    // consistent, and the first frame is kept.
    if (h == horizontal_)
        return;
    horizontal_ = h;
    // A first frame taken in the old direction is dropped.
    stitcher_ = std::make_unique<Stitcher>(stitcher_->colorSpace());
    if (previewView_)
        previewView_->clear();
    // The message is not read when hiding; showFail() returns before it gets to the label.
    showFail(false, L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕")));
    updateStatus();
}

void LongShotController::updateStatus()
{
    // The stitcher grows in height in both directions. A horizontal capture is held transposed, so
    // this height is the width that its text reports.
    const int t = stitcher_->totalHeight();
    if (previewLabel_) {
        previewLabel_->setText(t != 0 ? LF(horizontal_ ? QStringLiteral("已拼接 %@ 像素宽")
                                                       : QStringLiteral("已拼接 %@ 像素高"),
                                           {QString::number(t)})
                                      : L(QStringLiteral("准备中…")));
    }
    // With rows joined, the button not selected is disabled and the selected one stays enabled.
    const bool open = stitcher_->bodyRows() == 0;
    for (PillButton *b : {vRadio_.data(), hRadio_.data()}) {
        if (b)
            b->setEnabled(open || b->selected());
    }
}

void LongShotController::updatePreview(bool force)
{
    if (!force && lastPreview_.isValid() && lastPreview_.elapsed() <= 300)
        return;
    // Started before the checks below, so an attempt that finds nothing to show also uses up the
    // 300 ms.
    lastPreview_.start();
    const Stitcher::Frame *first = stitcher_->first();
    // A first frame 1000 wide asks for the last 1400 rows. Without a first frame this is 0 and the
    // call ends below.
    const int maxRows = first ? int(first->width * 1.4) : 0;
    if (maxRows < 1)
        return;
    QImage tail = stitcher_->tailImage(maxRows);
    if (tail.isNull())
        return;
    if (horizontal_) {
        // If transposing fails, the tail is shown as it is rather than not at all.
        const QImage back = Stitcher::transpose(tail, stitcher_->colorSpace());
        if (!back.isNull())
            tail = back;
    }
    if (!previewView_)
        return;
    // Aligned to the edge where the image grows, so the newest part sits at the border of the
    // preview.
    previewView_->setAlignment(horizontal_ ? (Qt::AlignRight | Qt::AlignVCenter)
                                           : (Qt::AlignBottom | Qt::AlignHCenter));
    // Scaled down to fit, never enlarged.
    const qreal dpr = previewView_->devicePixelRatioF();
    // In device pixels: at a ratio of 2, a view of 200 by 300 takes an image of up to 400 by 600.
    // The ratio set on the pixmap brings it back to the view's size.
    const QSize box = (QSizeF(previewView_->size()) * dpr).toSize();
    if (tail.width() > box.width() || tail.height() > box.height())
        tail = tail.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(tail);
    pixmap.setDevicePixelRatio(dpr);
    previewView_->setPixmap(pixmap);
}

void LongShotController::showFail(bool show, const QString &message)
{
    if (!failWindow_ || !failView_)
        return;
    if (!show) {
        if (failWindow_->isVisible())
            failWindow_->hide();
        return;
    }
    QLabel *label = failView_->label();
    label->setText(message);
    const QSizeF frame = QSizeF(points_.size()) + QSizeF(6, 6);
    const qreal f = longshot::failFontSize(frame.width());
    QFont font = label->font();
    font.setPixelSize(qRound(f));
    font.setWeight(QFont::Medium);
    label->setFont(font);
    // Wrapping is turned off first so that adjustSize() measures the message as one line; an
    // earlier message may have left it on.
    label->setWordWrap(false);
    label->adjustSize();
    QSizeF labelSize = label->size();
    // A message wider than the box can be is wrapped onto more lines rather than cut.
    const int widest = qFloor(frame.width() - 20 - 2 * f);
    // With a frame 400 wide and a font size of 16, widest is 400 - 20 - 32 = 348. The test for a
    // positive value keeps a very narrow region from asking for a negative width.
    if (labelSize.width() > widest && widest > 0) {
        label->setWordWrap(true);
        labelSize = QSizeF(widest, label->heightForWidth(widest));
    }
    const longshot::FailLayout layout = longshot::failLayout(frame, labelSize, f);
    // Centred both ways, so the y-up frames need no flipping.
    const QPointF origin = QPointF(points_.topLeft()) - QPointF(3, 3);
    failWindow_->setGeometry(QRectF(origin + layout.box.topLeft(), layout.box.size()).toRect());
    failView_->setGeometry(QRect(QPoint(0, 0), layout.box.size().toSize()));
    label->setGeometry(layout.label.toRect());
    // Has to follow the geometry above, since the mask is taken from the view's new size.
    failWindow_->setMask(QRegion(failView_->rect(), QRegion::Rectangle));
    failWindow_->show();
}

} // namespace vistrel
