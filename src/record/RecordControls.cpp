/*
 * Builds two frameless windows that stay on top while a recording runs: a dashed frame that lets
 * input through and a small panel that can be dragged. Both get their outline from a window mask
 * and paint inside it. In the panel, a looping animation changes the opacity that painting reads,
 * the mouse handlers share the grab offset, and the caller pushes the elapsed time in. Neither
 * constructor shows its window.
 */
#include "record/RecordControls.h"

#include "core/Localization.h"
#include "record/RecordRules.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace vistrel::record {

namespace {

// On X11 the bypass flag keeps the window manager from placing or moving these windows, which is
// why the panel does its own dragging.
constexpr Qt::WindowFlags floatingFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::X11BypassWindowManagerHint | Qt::Tool |
                                          Qt::WindowDoesNotAcceptFocus;

} // namespace

QColor recordingRed()
{
    return QColor::fromRgbF(1.f, 0.27f, 0.23f);
}

RecordFrameWindow::RecordFrameWindow(const QRect &region)
    : QWidget(nullptr, floatingFlags | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing deletes the object, so it must be created with new, and pointers to it are dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vistrel recording frame"));
    // The margin of 3 holds the 2-point band and a blank outermost point, all outside the region.
    const QRect outer = region.adjusted(-3, -3, 3, 3);
    setGeometry(outer);
    // Dashes of 6 painted and 4 blank on a 2-point band 1 point outside the region's edge.
    QRegion shape;
    const int w = outer.width();
    const int h = outer.height();
    // A region 100 wide gives w = 106: dashes start at 1, 11 and so on to 101, where the last is
    // cut to 4 so that it stops before the outermost column.
    for (int x = 1; x < w - 1; x += 10) {
        const int len = std::min(6, w - 1 - x);
        shape += QRect(x, 1, len, 2);
        shape += QRect(x, h - 3, len, 2);
    }
    for (int y = 1; y < h - 1; y += 10) {
        const int len = std::min(6, h - 1 - y);
        shape += QRect(1, y, 2, len);
        shape += QRect(w - 3, y, 2, len);
    }
    setMask(shape);
}

void RecordFrameWindow::paintEvent(QPaintEvent *)
{
    // Fills the whole rectangle; the mask leaves only the dashes of it visible.
    QPainter(this).fillRect(rect(), recordingRed());
}

StopPanel::StopPanel(const QPoint &topLeft, std::function<void()> stop)
    : QWidget(nullptr, floatingFlags)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vistrel recording"));
    setGeometry(QRect(topLeft, QSize(170, 36)));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 170, 36), 18, 18);
    // The radius of 18 is half the height, which makes the ends half circles. Size and radius must
    // stay equal to those in paintEvent(), or the mask cuts into the painted shape.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));

    time_ = new QLabel(QStringLiteral("00:00"), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    mono.setWeight(QFont::DemiBold);
    time_->setFont(mono);
    time_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    time_->setGeometry(30, 9, 56, 18);

    stop_ = new QPushButton(menuTitle(QStringLiteral("■ ") + L(QStringLiteral("停止"))), this);
    QFont font = stop_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    stop_->setFont(font);
    stop_->setFocusPolicy(Qt::NoFocus);
    stop_->setCursor(Qt::PointingHandCursor);
    stop_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                        "border-radius: 12px; padding: 0 4px; }"
                                        "QPushButton:pressed { background: %2; }")
                             .arg(recordingRed().name(), recordingRed().darker(120).name()));
    stop_->setGeometry(92, 6, 70, 24);
    stop_->setToolTip(L(QStringLiteral("停止录屏（再按一次录屏快捷键也行）")));
    // The connection keeps its own copy of the callback, which must not be empty, since a click
    // calls it unchecked.
    QObject::connect(stop_, &QPushButton::clicked, this, [stop] { stop(); });

    blink_ = new QVariantAnimation(this);
    // Opacity falls from 1 to 0.25 at 800 ms and is back at 1 at 1600 ms. Equal start and end
    // values let the endless loop restart without a jump.
    blink_->setStartValue(1.0);
    blink_->setKeyValueAt(0.5, 0.25);
    blink_->setEndValue(1.0);
    blink_->setDuration(1600);
    blink_->setLoopCount(-1);
    QObject::connect(blink_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        dotOpacity_ = v.toDouble();
        // Repaints just the dot; this rectangle has to cover the ellipse drawn in paintEvent().
        update(QRect(14, 13, 10, 10));
    });
    blink_->start();
}

void StopPanel::setElapsed(qint64 seconds)
{
    time_->setText(elapsedText(seconds));
}

QString StopPanel::timeText() const
{
    return time_->text();
}

void StopPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    p.drawRoundedRect(QRectF(rect()), 18, 18);
    QColor dot = recordingRed();
    dot.setAlphaF(float(dotOpacity_));
    p.setBrush(dot);
    p.drawEllipse(QRectF(14, 13, 10, 10));
}

void StopPanel::mousePressEvent(QMouseEvent *event)
{
    // The grab point relative to the panel's corner: a press at (120, 60) on a panel at (100, 50)
    // stores (20, 10), and a pointer at (300, 200) then puts the panel at (280, 190).
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void StopPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moves made by code arrive here as well, and the callback is empty until onMoved() sets it.
    if (moved_)
        moved_();
}

void StopPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
}

} // namespace vistrel::record
