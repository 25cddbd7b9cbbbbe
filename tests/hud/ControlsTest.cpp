/*
 * Renders the HUD's small controls off-screen and reads single pixels back, so the tests judge the
 * drawn result as well as the getters. A control goes through paint, mostly at 2 pixels per point,
 * and its colours are compared at points given in the widget's own coordinates. A state change is
 * followed by a new paint, because an image taken earlier keeps the old look. Input is tested
 * separately: synthetic presses go to a panel lying on a recording parent, which shows the buttons
 * that get through.
 */
#include "annotate/Vocabulary.h"
#include "hud/ColorDot.h"
#include "hud/HUDPanel.h"
#include "hud/HudControls.h"
#include "hud/HudStyle.h"
#include "hud/IconButton.h"
#include "hud/SizeDot.h"
#include "hud/ToolIcons.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "WidgetPixels.h"
#include "support/ColorAsserts.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

QImage paint(QWidget &widget, qreal scale = 1)
{
    return test::paintWidget(widget, scale);
}

using test::colorNear;
using test::pixelAt;

// Transparent black, the value that paint's image keeps wherever a control draws nothing.
const QColor kClear = QColor(0, 0, 0, 0);

} // namespace

TEST(IconButton, UnknownSymbolShowsTheFirstCharacterOfItsTip)
{
    // The second tip starts with a thumb and a skin-tone modifier, two code points in four UTF-16
    // units, so the title has to be cut after a whole visible character and not after the first
    // QChar.
    const struct {
        const char *symbol;
        QString tip;
        QString title;
    } cases[] = {
        {"no.such.symbol", QStringLiteral("保存"), QStringLiteral("保")},
        {"no.such.symbol", QStringLiteral("👍🏽 fine"), QStringLiteral("👍🏽")},
        {"no.such.symbol", QString(), QString()},
        {"pin", QStringLiteral("贴到屏幕"), QString()},
    };
    for (const auto &c : cases) {
        IconButton button(SymbolName::fromString(QString::fromLatin1(c.symbol)), c.tip);
        EXPECT_EQ(button.fallbackTitle(), c.title) << c.symbol;
        // The image is missing in two cases: a title stands in for it, or there is no tip to take
        // a title from. For "pin" both parts are false, so an image is required.
        EXPECT_EQ(button.image().isNull(), !c.title.isEmpty() || c.tip.isEmpty()) << c.symbol;
        EXPECT_EQ(button.toolTip(), c.tip);
        EXPECT_EQ(button.size(), QSize(32, 32));
    }
}

TEST(IconButton, LookFollowsOnAndTintAtOnce)
{
    // "stop.fill" is a solid square in the middle of its box: its centre shows the content
    // colour; the corner of the button shows the background.
    IconButton button("stop.fill"_sym, QStringLiteral("停止"), 28, 18);
    EXPECT_EQ(button.size(), QSize(28, 28));

    // The point (3, 14) is at mid-height near the left edge, away from both the symbol and the
    // rounded corners, so it shows the button's background alone.
    QImage off = paint(button, 2);
    EXPECT_TRUE(colorNear(pixelAt(off, 14, 14), hudTextColor()));
    EXPECT_TRUE(colorNear(pixelAt(off, 3, 14), kClear));

    button.setTint(QColor(255, 0, 0));
    EXPECT_TRUE(colorNear(pixelAt(paint(button, 2), 14, 14), QColor(255, 0, 0)));

    button.setOn(true);
    const QImage on = paint(button, 2);
    EXPECT_TRUE(colorNear(pixelAt(on, 14, 14), Qt::white));
    EXPECT_TRUE(colorNear(pixelAt(on, 3, 14), hudAccentColor()));
    // Rounded corners: the very corner stays clear.
    EXPECT_TRUE(colorNear(pixelAt(on, 0.25, 0.25), kClear, 40));

    // A tint assigned while on is kept for later but white wins now.
    button.setTint(QColor(0, 255, 0));
    EXPECT_TRUE(colorNear(pixelAt(paint(button, 2), 14, 14), Qt::white));
    button.setOn(false);
    EXPECT_TRUE(colorNear(pixelAt(paint(button, 2), 14, 14), QColor(0, 255, 0)));
}

TEST(IconButton, DrawnIconAndDimming)
{
    IconButton button(ToolIcons::shapes(), QStringLiteral("形状"));
    EXPECT_TRUE(button.fallbackTitle().isEmpty());
    EXPECT_EQ(button.image().size(), QSizeF(20, 20));
    // The square's left edge of the 20-point icon centred in 32 points: x = 6 + 2.5.
    EXPECT_GT(pixelAt(paint(button, 2), 8.5, 10).alpha(), 200);

    button.setAlphaValue(0.4);
    // Dimming scales the stroke's alpha: 0.4 · 235 = 94, so 82 to 106 passes, far below the 200
    // that the undimmed stroke had to exceed at the same point.
    EXPECT_NEAR(pixelAt(paint(button, 2), 8.5, 10).alpha(), 0.4 * 235, 12);
}

TEST(ColorDot, DotGrowsAndRingBrightensWhenOn)
{
    // The dot is centred in 22 points. Off, its 14 points span x 4 to 18; on, its 18 points span 2
    // to 20. The sample points below lie just inside or outside those edges.
    ColorDot dot(QColor(255, 0, 0));
    EXPECT_EQ(dot.size(), QSize(22, 22));
    QImage off = paint(dot, 2);
    EXPECT_TRUE(colorNear(pixelAt(off, 11, 11), QColor(255, 0, 0)));
    EXPECT_TRUE(colorNear(pixelAt(off, 2.6, 11), kClear)); // outside the 14-point dot
    // The faint ring: white at 0.35 over red, just inside the dot's edge.
    const QColor faint = pixelAt(off, 4.6, 11);
    // White at 0.35 over pure red lifts green from 0 to 0.35 · 255 ≈ 89. The wide range leaves
    // room for antialiasing but still rules out both no ring and a solid white one.
    EXPECT_GT(faint.green(), 40);
    EXPECT_LT(faint.green(), 140);

    dot.setOn(true);
    QImage on = paint(dot, 2);
    EXPECT_TRUE(colorNear(pixelAt(on, 11, 11), QColor(255, 0, 0)));
    EXPECT_TRUE(colorNear(pixelAt(on, 2.9, 11), Qt::white,
                          20)); // the 2-point white ring of the 18-point dot
    EXPECT_TRUE(colorNear(pixelAt(on, 1, 11), kClear));
}

TEST(ColorDot, EverySwatchStandsOutFromTheDarkBar)
{
    // On the bar's own grey, each colour of the palette shows by its fill or, for black and
    // other colours as dark as the bar, by a clear light ring.
    const QColor bar = QColor::fromRgbF(0.16f, 0.16f, 0.17f);
    for (const QColor &color : Palette::colors()) {
        SCOPED_TRACE(color.name().toStdString());
        ColorDot dot(color);
        // Drawn straight onto the bar's colour instead of through paint, since the contrast in
        // question exists only against that background.
        QImage image(dot.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(bar);
        dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Keeps the largest difference of a single channel over the whole image, so a
                // saturated colour counts in full: a pure red pixel against the bar's red of 41
                // gives 214.
                strongest =
                    std::max({strongest, std::abs(c.red() - bar.red()),
                              std::abs(c.green() - bar.green()), std::abs(c.blue() - bar.blue())});
            }
        }
        EXPECT_GE(strongest, 128);
    }
}

TEST(SizeDot, DotOfItsDiameterOnAccentWhenOn)
{
    SizeDot dot(11);
    EXPECT_EQ(dot.size(), QSize(24, 24));
    // The dot's radius is 5.5 around y = 12, which puts its top edge at 6.5. At 2 pixels per point
    // that is a pixel boundary, so the samples on either side of it are not blurred by a
    // half-covered row.
    QImage off = paint(dot, 2);
    EXPECT_TRUE(colorNear(pixelAt(off, 12, 12), hudTextColor()));
    EXPECT_TRUE(colorNear(pixelAt(off, 12, 7), hudTextColor())); // 5 points from the centre: inside
    EXPECT_TRUE(colorNear(pixelAt(off, 12, 6.25), kClear, 20));  // 5.75 points: outside
    EXPECT_TRUE(colorNear(pixelAt(off, 3, 12), kClear));

    dot.setOn(true);
    QImage on = paint(dot, 2);
    EXPECT_TRUE(colorNear(pixelAt(on, 3, 12), hudAccentColor()));
    EXPECT_TRUE(colorNear(pixelAt(on, 12, 12), hudTextColor()));
}

TEST(HudButtons, PointingHandAndNoFocus)
{
    ColorDot color(Qt::red);
    SizeDot size(4);
    IconButton icon("pin"_sym, QStringLiteral("贴到屏幕"));
    // Without a focus policy a click leaves the keyboard focus where it was.
    for (QWidget *w : std::initializer_list<QWidget *>{&color, &size, &icon}) {
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    }
}

namespace {

class ClickRecorder : public QWidget {
public:
    QList<Qt::MouseButton> pressed;

protected:
    // The base handler is not called, because QWidget's version ignores the press and would send
    // it on to a further parent.
    void mousePressEvent(QMouseEvent *e) override { pressed << e->button(); }
};

// Goes through QApplication's delivery, which offers a press that the target ignores to its parent
// widget. Calling the handler directly would skip that step, and the overlay could never record
// anything.
void press(QWidget *target, Qt::MouseButton button)
{
    const QPointF local(5, 5);
    QMouseEvent event(QEvent::MouseButtonPress, local, target->mapToGlobal(local), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(HUDPanel, KeepsClicksOnItsBackgroundFromTheOverlay)
{
    ClickRecorder overlay;
    overlay.resize(200, 200);
    auto *panel = new HUDPanel(&overlay);
    panel->setGeometry(10, 10, 100, 40);
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);

    // Left and right presses stop at the panel; the middle one is passed on. The list is not
    // cleared in between, so the last check also proves that the first two left no entry.
    press(panel, Qt::LeftButton);
    press(panel, Qt::RightButton);
    EXPECT_TRUE(overlay.pressed.isEmpty());
    press(panel, Qt::MiddleButton);
    EXPECT_EQ(overlay.pressed, QList<Qt::MouseButton>{Qt::MiddleButton});
}

TEST(HUDPanel, DarkRoundedBody)
{
    HUDPanel panel;
    panel.resize(100, 40);
    panel.setGraphicsEffect(nullptr); // the shadow lies outside; look at the body alone
    // The expected bytes are 0.16 · 255 = 40.8 → 41, 0.17 · 255 = 43.35 → 43 and 0.97 · 255 =
    // 247.35 → 247.
    const QImage image = paint(panel, 2);
    // sRGB (0.16, 0.16, 0.17) at alpha 0.97.
    EXPECT_TRUE(colorNear(pixelAt(image, 50, 20), QColor(41, 41, 43, 247), 2));
    EXPECT_TRUE(colorNear(pixelAt(image, 0.3, 0.3), kClear, 30)); // the rounded corner
    EXPECT_GT(pixelAt(image, 50, 0.2).alpha(), 200);              // the straight top edge
}

TEST(HudControls, LabelAndSeparator)
{
    // The label is created without a parent, so the test has to own it. No layout runs here: the
    // label must already have a size that fits its text.
    std::unique_ptr<QLabel> label(hudLabel(QStringLiteral("填充"), 13));
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), hudTextColor());
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    EXPECT_GE(label->height(), QFontMetrics(label->font()).height());

    std::unique_ptr<QWidget> line(separator(36));
    EXPECT_EQ(line->size(), QSize(9, 36));
    // The line is one point wide in the middle of 9, from x 4 to 5. The samples at 3.5 and 5.5
    // fall in the pixels directly beside it.
    const QImage image = paint(*line, 2);
    EXPECT_TRUE(colorNear(pixelAt(image, 4.5, 18), QColor(255, 255, 255, 46), 2)); // white at 0.18
    EXPECT_TRUE(colorNear(pixelAt(image, 3.5, 18), kClear));
    EXPECT_TRUE(colorNear(pixelAt(image, 5.5, 18), kClear));
}
