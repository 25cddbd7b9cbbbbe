// What the overlay view shows besides its bars: the dimmed screenshot with the undimmed
// hole, its border and handles (painted by the view itself), and the drawers of its five
// dynamic parts (annotations, live annotation, size pill, magnifier, hint).

#include "core/ColorNames.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "overlay/ClosureView.h"
#include "overlay/MagnifierReadout.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace vistrel {

using namespace overlay;

namespace {

QColor selectionBlue(qreal alpha = 1)
{
    return QColor::fromRgbF(0.1f, 0.5f, 1.0f, float(alpha));
}

QColor grey(qreal level, qreal alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// The system font at a size in points; figures line up in columns in the usual desktop
// fonts, which is what the size and colour readouts need.
QFont readoutFont(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Pixel sizes must be whole and positive, so the size is rounded and held to at least 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

const QFont &sizeFont()
{
    static const QFont font = readoutFont(12, QFont::Medium);
    return font;
}

const QFont &hintFont()
{
    static const QFont font = readoutFont(13, QFont::Normal);
    return font;
}

// The magnifier's box with its drop shadow, drawn once per scale: blurring the shadow anew
// on every pointer move would cost more than all the rest of the move.
const QImage &magnifierPanel(qreal scale)
{
    // Keyed by scale, so each scale keeps its own panel. The returned reference points into this
    // hash: use it before a call with another scale can insert an entry and move the stored ones.
    static QHash<qreal, QImage> panels;
    auto it = panels.find(scale);
    if (it == panels.end()) {
        const QSizeF size = kMagnifierSize + QSizeF(2, 2) * kMagnifierMargin;
        QImage panel((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        panel.fill(Qt::transparent);
        {
            // The block ends the context, and with it the drawing into the panel, before the image
            // goes into the cache.
            gfx::Context ctx(panel, scale);
            ctx.setShadow(QPointF(0, -2), 6, QColor::fromRgbF(0, 0, 0, 0.5f));
            ctx.setFillColor(grey(0.12, 0.95));
            ctx.fillRect(QRectF(QPointF(kMagnifierMargin, kMagnifierMargin), kMagnifierSize));
        }
        it = panels.insert(scale, panel);
    }
    return *it;
}

// The usage hint, made once per process.
const QString &hintText()
{
    static const QString text =
        L(QStringLiteral("悬停高亮窗口 · 单击锁定 · 拖动框选 · Shift+点击多选 · C 复制颜色 · 双击 "
                         "Alt 保存并打开 · Esc 退出"));
    return text;
}

QSizeF textSize(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).size(Qt::TextSingleLine, text);
}

// Measuring once is enough, because the hint's font and text are both fixed for the process.
const QSizeF &hintTextSize()
{
    static const QSizeF size = textSize(hintFont(), hintText());
    return size;
}

// Draws one line of text with the bottom-left corner of its box at `at` (y-up).
void drawText(gfx::Context &ctx, const QString &text, const QFont &font, const QColor &color,
              QPointF at)
{
    const QSizeF size = textSize(font, text);
    // The closure draws in the box's own coordinates, starting at (0, 0); `at` is already
    // accounted for by the rectangle passed here.
    ctx.drawQt(QRectF(at, size), [&](QPainter &p) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
    });
}

// Whole device pixels strictly inside a rectangle.
QRect innerPixels(const QRectF &r)
{
    const int left = int(std::ceil(r.left()));
    const int top = int(std::ceil(r.top()));
    const int right = int(std::floor(r.right()));
    const int bottom = int(std::floor(r.bottom()));
    // This QRect constructor takes the last pixel inside, hence the -1. Edges at 2.3 and 7.8 give
    // 3 and 7, so pixels 3 to 6 count as inside.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// What changes on screen when the hole's outline changes: a band around each outline (the
// border, the handles and the rounded corners), and the area that changes between dimmed
// and undimmed. The inside common to both holes shows the same pixels either way.
QRegion holeChange(const std::optional<HoleLook> &from, const std::optional<HoleLook> &to,
                   qreal height)
{
    const auto qtRect = [height](const QRectF &r) { return gfx::flipY(r, height); };
    const auto band = [&](const HoleLook &look) {
        const QRectF q = qtRect(look.rect);
        constexpr qreal outside = 8; // handles (radius 4 with their outline), outer border
        // Rounded corners reach further in than the border does, so the band widens with them: a
        // radius of 12 makes it 14 deep.
        const qreal inside = std::max(8.0, look.cornerRadius + 2);
        QRegion region(q.adjusted(-outside, -outside, outside, outside).toAlignedRect());
        const QRect inner = innerPixels(q.adjusted(inside, inside, -inside, -inside));
        // In a small hole the bands from opposite sides meet and `inner` turns out invalid.
        // Nothing is cut out then, and the whole hole is repainted.
        if (inner.isValid() && !inner.isEmpty())
            region -= QRegion(inner);
        return region;
    };
    QRegion dirty;
    if (from)
        dirty += band(*from);
    if (to)
        dirty += band(*to);
    const QRegion a = from ? QRegion(qtRect(from->rect).toAlignedRect()) : QRegion();
    const QRegion b = to ? QRegion(qtRect(to->rect).toAlignedRect()) : QRegion();
    // Only what lies in one hole but not the other flips between dimmed and undimmed. For a hole
    // 100 wide moved right by 10, that is a strip of 10 at either end. With one hole absent, it is
    // the whole of the other.
    dirty += a.xored(b);
    return dirty;
}

} // namespace

void OverlayView::repaintHole(const std::optional<HoleLook> &from,
                              const std::optional<HoleLook> &to)
{
    update(holeChange(from, to, state_.bounds.height()));
}

void OverlayView::paintEvent(QPaintEvent *event)
{
    const QRegion region = event->region();
    for (const QRect &r : region)
        paintedPixels_ += qint64(r.width()) * r.height();
    PerfMonitor::measureDraw(QStringLiteral("截图背景"), size(), [&] {
        QPainter p(this);
        // The hole, border and handles are drawn whole each time. The clip holds them to the
        // pixels whose dimmed base is laid anew in this pass, so antialiased edges do not build
        // up.
        p.setClipRegion(region);
        const qreal k = state_.scale;
        // From view points to image pixels: at scale 2, a rectangle at (10, 20) sized 30 × 40
        // reads from (20, 40), sized 60 × 80.
        const auto source = [k](const QRectF &r) {
            return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
        };
        for (const QRect &r : region)
            p.drawImage(QRectF(r), dimmed_, source(QRectF(r)));

        // Leaves only the lambda; without a hole the dimmed picture is all there is to paint.
        if (!shownHole_)
            return;
        const HoleLook &look = *shownHole_;
        const QRectF hole = toQt(look.rect);
        if (look.cornerRadius <= 0) {
            p.drawImage(hole, shot_.image, source(hole));
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            // A brush's texture starts at the view's origin, not at the hole's corner, so the
            // picture lines up with the dimmed one around it. Shrinking by 1/k makes k image
            // pixels fill one point.
            QBrush screen(shot_.image);
            screen.setTransform(QTransform::fromScale(1 / k, 1 / k));
            p.fillPath(gfx::roundedRectPath(hole, look.cornerRadius), screen);
        }

        // Needed here too, since the branch for square corners leaves antialiasing off.
        p.setRenderHint(QPainter::Antialiasing);
        QPen border(selectionBlue(), look.borderWidth);
        border.setJoinStyle(Qt::MiterJoin);
        border.setCapStyle(Qt::FlatCap);
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        p.drawRect(toQt(look.borderRect));

        if (look.handles) {
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(selectionBlue());
            for (const QPointF &h : handlePoints(look.rect))
                p.drawEllipse(gfx::flipY(h, state_.bounds.height()), 4.0, 4.0);
        }
    });
}

// Brings the hole, the size pill and the annotation layer in line with the current state. The hole
// is compared with the one last shown and repainted only on a difference; the other two are
// redrawn on each call that shows them.
void OverlayView::refresh()
{
    const qreal height = state_.bounds.height();
    const std::optional<HoleLook> look = state_.holeLook();
    if (look != shownHole_) {
        repaintHole(shownHole_, look);
        // paintEvent() draws from shownHole_, and update() only queues the paint, so by the time
        // it runs the new look is in place. The old look had to be passed on first, or its outline
        // would stay on screen.
        shownHole_ = look;
    }

    const std::optional<QRectF> shown = state_.shownRect();
    if (look && shown && state_.phase.is(Phase::Kind::creating)) {
        // The frame is sized from the same text and font that drawSizeTag() draws later, so the
        // two must change together.
        const QSizeF text = textSize(sizeFont(), pixelSizeOf(*shown));
        sizeTagView_->setFrameRect(sizeTagFrame(*shown, text, height), height);
        sizeTagView_->setNeedsDisplay();
        sizeTagView_->show();
    } else {
        sizeTagView_->hide();
    }

    if (state_.selection && !state_.log.isEmpty()) {
        // The layer's frame is the selection, so annotations show only inside it. It is redrawn
        // even when the frame stays the same, since the log may have changed.
        annoView_->setFrameRect(*state_.selection, height);
        annoView_->setNeedsDisplay();
        annoView_->show();
    } else {
        annoView_->hide();
    }
}

// Places the magnifier and the hint for the current pointer position and phase. Both stay hidden
// on a passive overlay.
void OverlayView::updateAux()
{
    const qreal height = state_.bounds.height();
    const Phase::Kind kind = state_.phase.kind;
    const bool magnify = !state_.passive && Prefs::magnifier() &&
                         (kind == Phase::Kind::creating || kind == Phase::Kind::pressing ||
                          kind == Phase::Kind::resizing || kind == Phase::Kind::idle);
    if (magnify) {
        magView_->setFrameRect(magnifierFrame(state_.mouse, state_.bounds), height);
        magView_->setNeedsDisplay();
        magView_->show();
    } else {
        magView_->hide();
    }

    const QRectF hint = hintRect(hintTextSize(), state_.bounds);
    // The hint looks the same at every redraw, so one is requested only when setFrameRect()
    // returns true.
    if (hintView_->setFrameRect(hint, height))
        hintView_->setNeedsDisplay();
    // The hint also hides while the pointer is over its place, so that it does not cover what is
    // being pointed at.
    hintView_->setVisible(!state_.passive && !state_.selection && state_.isIdle() &&
                          !containsPoint(hint, state_.mouse));
}

void OverlayView::hideAux()
{
    magView_->hide();
    hintView_->hide();
}

void OverlayView::updateLive()
{
    if (!state_.liveAnno) {
        liveView_->hide();
        return;
    }
    const QRectF area = state_.selection.value_or(state_.boundsRect());
    // dirtyBox() leaves room for what is drawn beyond the shape's own box. The result is cut to
    // the selection, or to the whole view without one, then widened to whole points. A shape
    // entirely outside leaves an empty frame.
    const QRectF r = integralRect(dirtyBox(*state_.liveAnno).intersected(area));
    liveView_->setFrameRect(r, state_.bounds.height());
    liveView_->setNeedsDisplay();
    liveView_->show();
}

std::optional<QColor> OverlayView::colorAt(QPointF p) const
{
    const QImage &image = shot_.image;
    if (image.isNull())
        return std::nullopt;
    // pixelPoint() clamps to the image, so a point beyond the view yields the colour of the
    // nearest edge pixel, not an empty result.
    const QPoint px = pixelPoint(p, state_.scale, state_.bounds.height(), image.size());
    if (!image.valid(px))
        return std::nullopt;
    const QColor c = image.pixelColor(px);
    // Rebuilt from the three channels alone, which makes the colour opaque whatever the pixel's
    // alpha.
    return QColor(c.red(), c.green(), c.blue());
}

void OverlayView::drawAnnotations(gfx::Context &ctx)
{
    const QList<AnnotationRef> &list = state_.log.annotations();
    const bool anyMosaic = std::any_of(
        list.cbegin(), list.cend(), [](const AnnotationRef &a) { return a->tool == Tool::mosaic; });
    const QImage *mosaic = anyMosaic ? mosaicImage() : nullptr;
    const QRectF bounds = state_.boundsRect();
    for (const AnnotationRef &a : list) {
        // The live annotation has a layer of its own, painted by drawLive(); drawing it here as
        // well would show it twice.
        if (a != state_.liveAnno)
            a->draw(ctx, mosaic, bounds);
    }
}

void OverlayView::drawSizeTag(gfx::Context &ctx)
{
    const std::optional<QRectF> shown = state_.shownRect();
    if (!shown)
        return;
    // The frame comes from the last refresh(), which must have placed the pill before this runs.
    // The text's offset of 6 and 3 is half of the 12 and 6 that sizeTagFrame() adds to the text
    // size.
    const QRectF f = sizeTagView_->frameRect();
    ctx.setFillColor(grey(0.1, 0.85));
    ctx.fillPath(gfx::roundedRectPath(f, 4));
    drawText(ctx, pixelSizeOf(*shown), sizeFont(), Qt::white, QPointF(f.x() + 6, f.y() + 3));
}

void OverlayView::drawLive(gfx::Context &ctx)
{
    const AnnotationRef a = state_.liveAnno;
    if (!a)
        return;
    a->draw(ctx, a->tool == Tool::mosaic ? mosaicImage() : nullptr, state_.boundsRect());
    // Only an annotation being edited gets the dashed frame below.
    if (state_.editAnno != a)
        return;
    // The frame reaches 4 points out, plus half of its 3-point line. dirtyBox() pads by 10 or
    // more, so the layer does not cut it off.
    const QRectF box = a->hitBox().adjusted(-4, -3, 4, 3);
    const QPainterPath path = gfx::roundedRectPath(box, 3);
    ctx.save();
    // The wide pale line goes first and shows beside the thin blue dashes and in their gaps, which
    // keeps the frame visible on dark and light pictures alike.
    ctx.setLineWidth(3);
    ctx.setStrokeColor(grey(1, 0.9));
    ctx.strokePath(path);
    ctx.setLineWidth(1.2);
    ctx.setLineDash({4, 3}, 0);
    ctx.setStrokeColor(selectionBlue());
    ctx.strokePath(path);
    ctx.restore();
}

void OverlayView::drawMagnifier(gfx::Context &ctx)
{
    const QImage &image = shot_.image;
    if (image.isNull())
        return;
    const QRectF b = magnifierBox(state_.mouse, state_.bounds);
    const QPoint px = pixelPoint(state_.mouse, state_.scale, state_.bounds.height(), image.size());
    const QPoint src = magnifierSourceOrigin(px, image.size());
    // The origin goes negative when the image is smaller than the magnified square; nothing is
    // drawn then.
    if (src.x() < 0 || src.y() < 0)
        return;
    const QImage crop = image.copy(src.x(), src.y(), kMagnifierPixels, kMagnifierPixels);
    if (crop.isNull())
        return;

    ctx.drawImage(
        b.adjusted(-kMagnifierMargin, -kMagnifierMargin, kMagnifierMargin, kMagnifierMargin),
        magnifierPanel(ctx.baseScale()));

    const qreal side = kMagnifierPixels * kMagnifierCell;
    // The 40 points below the zoomed pixels hold the three readout lines, whose bottoms lie at 27,
    // 14 and 1.
    const QRectF zoom(b.x(), b.y() + 40, side, side);
    ctx.save();
    // Without smoothing each image pixel stays a sharp, even square.
    ctx.setImageSmoothing(false);
    ctx.drawImage(zoom, crop);
    ctx.restore();

    const qreal cx = b.x() + (px.x() - src.x()) * kMagnifierCell;
    // Image rows count down while y goes up, and the +1 leads to the cell's bottom edge: row 0 of
    // the crop lies one cell below the top. Near the image's edges the crop stops moving, and the
    // crosshair wanders off its usual cell instead.
    const qreal cy = maxY(zoom) - (px.y() - src.y() + 1) * kMagnifierCell;
    ctx.setFillColor(selectionBlue(0.35));
    ctx.fillRect(QRectF(b.x(), cy, side, kMagnifierCell));
    ctx.fillRect(QRectF(cx, zoom.y(), kMagnifierCell, side));

    ctx.setLineWidth(1);
    ctx.setStrokeColor(Qt::white);
    ctx.strokeRect(QRectF(cx, cy, kMagnifierCell, kMagnifierCell));
    ctx.setStrokeColor(grey(1, 0.8));
    ctx.strokeRect(zoom);

    const QColor c = colorAt(state_.mouse).value_or(QColor(0, 0, 0));
    // Points from the top left, not pixels: in a view 900 high, a y of 300.5 becomes 599.5 and
    // reads 599.
    const QPoint position(int(std::trunc(state_.mouse.x())),
                          int(std::trunc(state_.bounds.height() - state_.mouse.y())));
    // With y going up, a frame's topLeft() is its lower left corner on screen, which is what
    // drawText() expects.
    for (const ReadoutLine &line : magnifierReadout(b, position, c))
        drawText(ctx, line.text, line.font, Qt::white, line.frame.topLeft());
}

void OverlayView::drawHint(gfx::Context &ctx)
{
    // Worked out from the same inputs as in updateAux(), so it matches the frame given to the
    // hint's view. The text offsets of 14 and 6 are the padding hintRect() adds on each side.
    const QRectF h = hintRect(hintTextSize(), state_.bounds);
    ctx.setFillColor(grey(0.1, 0.75));
    ctx.fillPath(gfx::roundedRectPath(h, h.height() / 2));
    drawText(ctx, hintText(), hintFont(), grey(1, 0.9), QPointF(h.x() + 14, h.y() + 6));
}

} // namespace vistrel
