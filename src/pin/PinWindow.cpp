#include "pin/PinWindow.h"

#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "core/Localization.h"
#include "gfx/Geometry.h"
#include "output/ConfirmedOutput.h"
#include "output/HandOffs.h"
#include "pin/PinGeometry.h"
#include "platform/DesktopSession.h"
#include "platform/WindowPlacement.h"

#include <QBitmap>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>

namespace vistrel {

namespace {

// Our own shadow, drawn only where a compositor can show it: room around the image, and how
// far it falls below the image.
constexpr int kShadowMargin = 14;
constexpr qreal kShadowDrop = 3;

// How long the zoom percentage stays after the last wheel event, and when it is wiped.
constexpr int kLabelMs = 800;
constexpr int kLabelWipeMs = 850;

const QColor kHoverFrame = QColor::fromRgbF(0.1f, 0.5f, 1.0f, 0.9f);
const QColor kEdgeDark = QColor::fromRgbF(0, 0, 0, 0.65f);
const QColor kEdgeLight = QColor::fromRgbF(1, 1, 1, 0.65f);

QList<PinWindow *> &pins()
{
    static QList<PinWindow *> list;
    return list;
}

bool hasSeeThroughPixels(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255)
                return true;
        }
    }
    return false;
}

// The screen a pin asked for at `rect` (y up) opens on: the one under the rectangle's
// centre, else the nearest one.
QScreen *screenFor(const QRectF &rect)
{
    const ScreenLayout layout = ScreenLayout::current();
    const QPointF centre = layout.flip(rect).center();
    QScreen *nearest = QGuiApplication::primaryScreen();
    qreal best = std::numeric_limits<qreal>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRectF g = screen->geometry();
        const qreal dx = std::max({g.left() - centre.x(), 0.0, centre.x() - g.right()});
        const qreal dy = std::max({g.top() - centre.y(), 0.0, centre.y() - g.bottom()});
        const qreal d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            nearest = screen;
        }
    }
    return nearest;
}

QFont labelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

PinWindow *PinWindow::pin(const QImage &image, qreal scale, const QRectF &rect,
                          const HandOffs &handOffs)
{
    if (image.isNull())
        return nullptr;
    const qreal s = scale > 0 && std::isfinite(scale) ? scale : 1;
    QRectF room = rect;
    if (const QScreen *screen = screenFor(rect))
        room = pinRectOnScreen(rect, ScreenLayout::current().flip(QRectF(screen->geometry())));
    auto *window = new PinWindow(image, s, pinFrame(image.size(), s, room), handOffs);
    pins().append(window);
    OwnWindows::add(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<PinWindow *> PinWindow::openPins()
{
    return pins();
}

PinWindow::PinWindow(const QImage &image, qreal scale, const QRectF &frame,
                     const HandOffs &handOffs)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      image_(image), scale_(scale), handOffs_(handOffs), baseSize_(frame.size())
{
    shown_.setImage(image_);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Vistrel"));
    setFocusPolicy(Qt::StrongFocus);

    const bool seeThrough = hasSeeThroughPixels(image_);
    if (DesktopSession::compositing()) {
        // The desktop blends for us: transparent parts show what lies beneath, and an opaque
        // image gets a soft shadow like any floating window.
        setAttribute(Qt::WA_TranslucentBackground);
        margin_ = seeThrough ? 0 : kShadowMargin;
    } else if (!seeThrough) {
        framed_ = true;
    } else {
        // Without a compositor a window is opaque: cut the see-through parts out instead.
        shaped_ = true;
        shapeSource_ = image_.convertToFormat(QImage::Format_ARGB32);
    }

    labelTimer_.setSingleShot(true);
    connect(&labelTimer_, &QTimer::timeout, this, [this] {
        updateShape();
        update();
    });

    const QRectF qtFrame = ScreenLayout::current().flip(frame);
    if (QScreen *screen = QGuiApplication::screenAt(qtFrame.center().toPoint()))
        setScreen(screen);
    applyFrame(qtFrame);
}

PinWindow::~PinWindow()
{
    pins().removeAll(this);
}

QRectF PinWindow::frameInGlobalPoints() const
{
    return ScreenLayout::current().flip(qtFrame_);
}

void PinWindow::applyFrame(const QRectF &qtFrame)
{
    qtFrame_ = qtFrame;
    const int w = std::max(1, int(std::lround(qtFrame.width())));
    const int h = std::max(1, int(std::lround(qtFrame.height())));
    setGeometry(int(std::lround(qtFrame.x())) - margin_, int(std::lround(qtFrame.y())) - margin_,
                w + 2 * margin_, h + 2 * margin_);
}

QRectF PinWindow::imageArea() const
{
    return QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_);
}

void PinWindow::setZoom(qreal factor, QPointF around)
{
    const ScreenLayout layout = ScreenLayout::current();
    const QRectF frame = zoomedPinFrame(layout.flip(qtFrame_), baseSize_, factor, around);
    zoom_ = clampPinZoom(factor);
    applyFrame(layout.flip(frame));
    repaint();
}

void PinWindow::resetZoom()
{
    setZoom(1, frameInGlobalPoints().center());
}

void PinWindow::copyImage()
{
    copyConfirmed(image_, scale_);
}

void PinWindow::saveImage()
{
    saveConfirmed(image_);
}

void PinWindow::ocrImage()
{
    // A copy, so a hand-off that replaces itself while it runs stays whole.
    if (const auto recognize = handOffs_.recognize)
        recognize(image_);
}

void PinWindow::aiImage()
{
    if (const auto editWithAI = handOffs_.editWithAI)
        editWithAI(image_, scale_);
}

void PinWindow::closePin()
{
    close();
}

bool PinWindow::zoomLabelShown() const
{
    return !labelUntil_.hasExpired();
}

QMenu *PinWindow::makeMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(menuTitle(L(QStringLiteral("复制"))), this, &PinWindow::copyImage);
    menu->addAction(menuTitle(L(QStringLiteral("保存"))), this, &PinWindow::saveImage);
    // Offered once the feature that takes the image is part of the program.
    if (handOffs_.recognize)
        menu->addAction(menuTitle(L(QStringLiteral("识别文字"))), this, &PinWindow::ocrImage);
    if (handOffs_.editWithAI)
        menu->addAction(menuTitle(L(QStringLiteral("AI 美化"))), this, &PinWindow::aiImage);
    menu->addAction(menuTitle(L(QStringLiteral("原始大小"))), this, &PinWindow::resetZoom);
    menu->addSeparator();
    menu->addAction(menuTitle(L(QStringLiteral("关闭"))), this, &PinWindow::closePin);
    return menu;
}

void PinWindow::updateShape()
{
    if (!shaped_)
        return;
    const QSize area = imageArea().size().toSize();
    if (area.isEmpty())
        return;
    // Pixels at least half opaque stay; the rest of the window is cut away.
    const QImage alpha = shapeSource_.scaled(area, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .createAlphaMask(Qt::ThresholdAlphaDither);
    QRegion region(QBitmap::fromImage(alpha));
    if (zoomLabelShown()) {
        const QFontMetricsF metrics(labelFont(font()));
        const QSizeF text(metrics.horizontalAdvance(pinZoomLabel(zoom_)), metrics.height());
        const QRectF box = gfx::flipY(pinZoomLabelBox(text, area.height()), area.height());
        region += box.toAlignedRect();
    }
    setMask(region);
}

void PinWindow::updateInputArea()
{
    // The shadow shows but takes no clicks: those beside the image go to what lies beneath.
    if (margin_ > 0 && windowHandle())
        WindowPlacement::setInputArea(windowHandle(), imageArea().toAlignedRect());
}

void PinWindow::paintEdge(QPainter &painter, const QRectF &area)
{
    // Without a compositor there is no shadow, and the pin lies on the very content it
    // copied: a dark and a light line just inside its edge show where it ends, whatever
    // the picture.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kEdgeDark, 1));
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(kEdgeLight, 1));
    painter.drawRect(area.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.restore();
}

void PinWindow::paintShadow(QPainter &painter, const QRectF &area)
{
    // Rings of falling darkness around the image stand in for a blur.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF dropped = area.translated(0, kShadowDrop);
    for (int i = 1; i <= margin_; ++i) {
        const qreal fade = 1 - qreal(i) / (margin_ + 1);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, float(0.16 * fade * fade)), 1));
        painter.drawRoundedRect(dropped.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), i, i);
    }
    painter.restore();
}

void PinWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area = imageArea();
    if (margin_ > 0)
        paintShadow(painter, area);
    painter.drawPixmap(area.topLeft(), shown_.at(area.size(), devicePixelRatioF()));
    if (framed_)
        paintEdge(painter, area);

    if (hovering_) {
        painter.setPen(QPen(kHoverFrame, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    if (zoomLabelShown()) {
        const QString text = pinZoomLabel(zoom_);
        painter.setFont(labelFont(font()));
        const QFontMetricsF metrics(painter.font());
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        const QRectF box = gfx::flipY(pinZoomLabelBox(textSize, area.height()), area.height())
                               .translated(area.topLeft());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(box.topLeft() + QPointF(6, 3), textSize),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void PinWindow::showEvent(QShowEvent *event)
{
    // Each show maps the window anew (captures hide pins and show them again), and the
    // window manager forgets the request whenever the window is hidden.
    WindowPlacement::showOnAllDesktops(windowHandle());
    updateInputArea();
    QWidget::showEvent(event);
}

void PinWindow::closeEvent(QCloseEvent *event)
{
    pins().removeAll(this);
    OwnWindows::remove(this);
    QWidget::closeEvent(event);
}

void PinWindow::moveEvent(QMoveEvent *event)
{
    // A drag, or the window manager keeping the window on screen: follow where the window
    // really is. Our own placements land on the rounded frame and keep its fractions.
    const QPoint at = pos() + QPoint(margin_, margin_);
    if (at != QPoint(int(std::lround(qtFrame_.x())), int(std::lround(qtFrame_.y()))))
        qtFrame_.moveTopLeft(at);
    QWidget::moveEvent(event);
}

void PinWindow::resizeEvent(QResizeEvent *event)
{
    updateShape();
    updateInputArea();
    QWidget::resizeEvent(event);
}

void PinWindow::enterEvent(QEnterEvent *event)
{
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void PinWindow::leaveEvent(QEvent *event)
{
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PinWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void PinWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_ && event->buttons().testFlag(Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
}

void PinWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void PinWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        closePin();
    }
}

void PinWindow::wheelEvent(QWheelEvent *event)
{
    const bool precise = !event->pixelDelta().isNull();
    const qreal delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (delta == 0) {
        event->ignore();
        return;
    }
    const QPointF pointer = ScreenLayout::current().flip(event->globalPosition());
    labelUntil_ = QDeadlineTimer(kLabelMs);
    labelTimer_.start(kLabelWipeMs);
    setZoom(wheelZoom(zoom_, delta, precise), pointer);
    updateShape();
}

void PinWindow::keyPressEvent(QKeyEvent *event)
{
    switch (pinKeyAction(event->key(), event->modifiers())) {
    case PinKey::Close:
        closePin();
        return;
    case PinKey::Copy:
        copyImage();
        return;
    case PinKey::Save:
        saveImage();
        return;
    case PinKey::None:
        QWidget::keyPressEvent(event);
        return;
    }
}

void PinWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace vistrel
