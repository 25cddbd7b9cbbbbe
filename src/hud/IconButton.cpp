/*
 * Draws a bar button from a tinted icon, or from the first character of its tip when a symbol
 * yields no icon. Both constructors end in setUp; painting then renders the icon once and reuses
 * cache_ until the state, tint, colour or screen ratio changes.
 */
#include "hud/IconButton.h"

#include "hud/HudStyle.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace vistrel {

namespace {

// The first user-perceived character, so a tip starting with an emoji or a combined
// character is not cut in half.
QString firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // A grapheme may span several UTF-16 units: an emoji stored as a surrogate pair ends at 2, so
    // both halves are kept.
    return text.left(end > 0 ? end : 1);
}

} // namespace

IconButton::IconButton(const SymbolName &symbol, const QString &tip, int size, qreal pointSize,
                       QWidget *parent)
    : HudButton(QSize(size, size), parent), icon_(SymbolIcons::icon(symbol, pointSize))
{
    // Has to be settled before setUp, which passes fallback_ on as the button's text.
    if (icon_.isNull())
        fallback_ = firstCharacter(tip);
    setUp(tip);
}

IconButton::IconButton(const TemplateIcon &image, const QString &tip, int size, QWidget *parent)
    : HudButton(QSize(size, size), parent), icon_(image)
{
    setUp(tip);
}

void IconButton::setUp(const QString &tip)
{
    tint_ = hudTextColor();
    setToolTip(tip);
    setAccessibleName(tip);
    setText(fallback_);
}

void IconButton::setTint(const QColor &tint)
{
    tint_ = tint;
    onStateChanged();
}

// Opacity is applied while painting, not baked into the cached image, so a repaint is enough and
// cache_ stays valid.
void IconButton::setAlphaValue(qreal alpha)
{
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

QColor IconButton::contentColor() const
{
    return isOn() ? QColor(Qt::white) : tint_;
}

void IconButton::onStateChanged()
{
    cache_ = QImage();
    update();
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    const QRectF bounds = rect();
    if (isOn()) {
        QPainterPath back;
        back.addRoundedRect(bounds, 6, 6);
        p.fillPath(back, hudAccentColor());
    }
    // Set after the accent background is filled, so disabling dims only the icon or character: an
    // alpha of 0.8 draws it at 0.4.
    if (!isEnabled())
        p.setOpacity(alpha_ * 0.5);
    const QColor colour = contentColor();
    if (!icon_.isNull()) {
        const qreal scale = devicePixelRatioF();
        // Comparing the ratio renders the icon anew when the button moves to a screen of another
        // density.
        if (cache_.isNull() || cacheColor_ != colour.rgba() || cache_.devicePixelRatio() != scale) {
            cache_ = icon_.image(colour, scale);
            cacheColor_ = colour.rgba();
        }
        // Centred, with the corner on a device pixel so the icon stays sharp.
        const QSizeF s = QSizeF(cache_.size()) / scale;
        // A 15-point icon in a 22-point button would start at 3.5: at scale 1 that rounds to 4,
        // while at scale 2 it is device pixel 7 and stays 3.5.
        const QPointF corner(std::round((bounds.width() - s.width()) / 2 * scale) / scale,
                             std::round((bounds.height() - s.height()) / 2 * scale) / scale);
        p.drawImage(corner, cache_);
    } else if (!fallback_.isEmpty()) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(bounds, Qt::AlignCenter, fallback_);
    }
}

} // namespace vistrel
