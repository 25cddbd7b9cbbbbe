#include "shell/Shell.h"
#include "shell/ShellGeometry.h"

#include <QColorSpace>
#include <QPainter>

#include "support/ColorAsserts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vistrel;

namespace {

// A solid image with a frame of another colour `border` pixels wide.
QImage framedImage(QSize size, QColor inside, QColor frame, int border = 3)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(frame);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(0, 0), size).adjusted(border, border, -border, -border), inside);
    return image;
}

// Reads the rendered canvas at a point of the frame (y up, origin at the frame's bottom
// left), the way the renderer lays it out.
class Probe {
public:
    Probe(const QImage &canvas, const ShellFrame &frame, qreal padding, qreal scale)
        : canvas_(canvas), frame_(frame), pad_(padding), scale_(scale)
    {
    }

    QColor at(qreal x, qreal y) const
    {
        const qreal cx = (x + pad_) * scale_;
        const qreal cy = canvas_.height() - (y + pad_) * scale_;
        return canvas_.pixelColor(int(cx), int(cy));
    }
    QColor at(QPointF p) const { return at(p.x(), p.y()); }

private:
    QImage canvas_;
    ShellFrame frame_;
    qreal pad_, scale_;
};

using test::colorNear;

struct Rendered {
    QImage canvas;
    ShellFrame frame;
    qreal padding;
    Probe probe;
};

Rendered render(const QImage &image, qreal scale, ShellStyle style, ShellBackground background)
{
    const std::optional<QImage> canvas = Shell::render(image, scale, style, background);
    EXPECT_TRUE(canvas.has_value());
    const ShellFrame frame =
        shellFrame(QSizeF(image.width() / scale, image.height() / scale), style);
    const qreal pad = shellPadding(frame.size, background);
    const QImage out = canvas.value_or(QImage());
    return {out, frame, pad, Probe(out, frame, pad, scale)};
}

const QColor kRed(220, 30, 30);
const QColor kGreen(30, 200, 60);
const QColor kBlue(20, 60, 220);

} // namespace

TEST(ShellRender, MacWindowAtScaleOneAndTwo)
{
    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = framedImage(QSize(200, 120) * scale, kRed, kRed);
        const Rendered r = render(image, scale, ShellStyle::MacWindow, ShellBackground::Dark);
        ASSERT_EQ(r.canvas.size(), QSize(296, 244) * scale); // frame 200 × 148, padding 48
        EXPECT_TRUE(colorNear(r.probe.at(100, 60), kRed)) << scale;
        EXPECT_TRUE(colorNear(r.probe.at(150, 134), QColor(235, 235, 237))) << scale; // the bar
        EXPECT_TRUE(colorNear(r.probe.at(14, 134), QColor(0xFF, 0x5F, 0x57))) << scale;
        EXPECT_TRUE(colorNear(r.probe.at(34, 134), QColor(0xFE, 0xBC, 0x2E))) << scale;
        EXPECT_TRUE(colorNear(r.probe.at(54, 134), QColor(0x28, 0xC8, 0x40))) << scale;
        // Rounded corners: the frame's very corners show the dark backdrop, also where
        // the image lies (bottom left).
        EXPECT_LT(r.probe.at(0.6, 147.4).red(), 90) << scale;
        EXPECT_LT(r.probe.at(199.4, 0.6).green(), 90) << scale;
        EXPECT_TRUE(colorNear(r.probe.at(10, 0.6), kRed, 40)) << scale;
    }
}

TEST(ShellRender, BrowserAddressFieldIsCappedAndCentred)
{
    const QImage image = framedImage(QSize(1400, 100), kBlue, kBlue);
    const Rendered r = render(image, 1, ShellStyle::Browser, ShellBackground::Transparent);
    const qreal ym = 100 + 22;
    const QColor bar(235, 235, 237);
    // The field spans 440 … 960 (520 points centred on 1400).
    EXPECT_TRUE(colorNear(r.probe.at(445, ym + 8), Qt::white));
    EXPECT_TRUE(colorNear(r.probe.at(955, ym), Qt::white));
    EXPECT_TRUE(colorNear(r.probe.at(435, ym), bar));
    EXPECT_TRUE(colorNear(r.probe.at(965, ym), bar));
    // The padlock's body at the field's left end, and the three dots on the right.
    EXPECT_TRUE(colorNear(r.probe.at(452, ym - 2), QColor(140, 140, 140)));
    EXPECT_TRUE(colorNear(r.probe.at(1400 - 28 + 1.2, ym), QColor(158, 158, 158), 10));
    EXPECT_TRUE(colorNear(r.probe.at(700, 50), kBlue));
}

TEST(ShellRender, LaptopShowsImageInItsLidOnABase)
{
    const QImage image = framedImage(QSize(600, 400), kGreen, kGreen);
    const Rendered r = render(image, 1, ShellStyle::Macbook, ShellBackground::White);
    const ShellFrame &f = r.frame;
    EXPECT_TRUE(colorNear(r.probe.at(f.image.center()), kGreen));
    // Bezel below the screen, the camera above it, the base under the lid.
    EXPECT_TRUE(
        colorNear(r.probe.at(f.image.center().x(), f.base + f.bezel / 2), QColor(18, 18, 18)));
    EXPECT_TRUE(colorNear(r.probe.at(laptopCamera(f)), QColor(56, 56, 56), 4));
    const QColor base = r.probe.at(f.size.width() * 0.2, f.base * 0.5);
    EXPECT_GT(base.lightness(), 150);
    EXPECT_LT(base.lightness(), 235);
    EXPECT_LT(base.red(), base.blue()); // the cool grey of the gradient
}

TEST(ShellRender, PhoneScreenMarginsContinueTheImageBorder)
{
    // Green border, blue inside: the screen's uncovered parts take the border colour.
    const QImage portraitImage = framedImage(QSize(300, 600), kBlue, kGreen);
    const Rendered p = render(portraitImage, 1, ShellStyle::Iphone, ShellBackground::Sky);
    const ShellFrame &f = p.frame;
    const QRectF island = phoneIsland(f);
    const qreal screenTop = f.screen.y() + f.screen.height();
    EXPECT_TRUE(colorNear(p.probe.at(f.image.center()), kBlue));
    EXPECT_TRUE(colorNear(p.probe.at(island.center()), Qt::black));
    EXPECT_TRUE(colorNear(p.probe.at(f.screen.x() + 40, screenTop - 20), kGreen));       // the band
    EXPECT_TRUE(colorNear(p.probe.at(f.screen.center().x(), f.screen.y() + 5), kGreen)); // below
    // The image's top row sits directly below the band.
    EXPECT_TRUE(colorNear(p.probe.at(150, f.image.y() + f.image.height() - 1.5), kGreen));
    EXPECT_TRUE(colorNear(p.probe.at(150, f.image.y() + f.image.height() - 4.5), kBlue));
    // Body colour in the bezel.
    EXPECT_TRUE(colorNear(p.probe.at(f.screen.center().x(), f.bezel / 2 + 1), QColor(15, 15, 15)));

    const QImage landscapeImage = framedImage(QSize(600, 300), kBlue, kGreen);
    const Rendered l = render(landscapeImage, 1, ShellStyle::Iphone, ShellBackground::Sky);
    const ShellFrame &g = l.frame;
    EXPECT_TRUE(colorNear(l.probe.at(g.image.center()), kBlue));
    EXPECT_TRUE(colorNear(l.probe.at(g.screen.x() + 30, g.screen.y() + 20), kGreen)); // left band
    EXPECT_TRUE(colorNear(l.probe.at(g.screen.right() - 20, g.screen.center().y()), kGreen));
    EXPECT_TRUE(colorNear(l.probe.at(phoneIsland(g).center()), Qt::black));
}

TEST(ShellRender, TabletCameraFollowsOrientation)
{
    const Rendered square = render(framedImage(QSize(400, 400), kRed, kRed), 1, ShellStyle::Ipad,
                                   ShellBackground::Transparent);
    const QColor camera(51, 51, 51), body(15, 15, 15);
    EXPECT_TRUE(colorNear(square.probe.at(220, 602), camera, 4));
    EXPECT_TRUE(colorNear(square.probe.at(10, square.frame.screen.center().y()), body));

    const Rendered wide = render(framedImage(QSize(1000, 500), kRed, kRed), 1, ShellStyle::Ipad,
                                 ShellBackground::Transparent);
    EXPECT_TRUE(colorNear(wide.probe.at(tabletCamera(wide.frame)), camera, 4));
    EXPECT_TRUE(colorNear(wide.probe.at(wide.frame.screen.center().x(),
                                        wide.frame.size.height() - wide.frame.bezel / 2),
                          body));
}

TEST(ShellRender, BackdropsTransparentOrGradient)
{
    const QImage image = framedImage(QSize(160, 100), kRed, kRed);
    for (const ShellStyle style : kShellStyles) {
        const Rendered clear = render(image, 1, style, ShellBackground::Transparent);
        const QImage &c = clear.canvas;
        // Nothing but the frame and its shadow: the canvas corners stay fully transparent,
        // while the shadow just under the frame is black and partly transparent.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(c.width() - 1, 0), QPoint(0, c.height() - 1),
              QPoint(c.width() - 1, c.height() - 1)})
            EXPECT_EQ(qAlpha(c.pixel(corner)), 0) << int(style);
        const QColor shadow = clear.probe.at(clear.frame.size.width() / 2, -6);
        EXPECT_GT(shadow.alpha(), 10) << int(style);
        EXPECT_LT(shadow.alpha(), 200) << int(style);
        EXPECT_LT(shadow.lightness(), 10) << int(style);

        // A gradient fills the whole canvas, from its first colour at the top left to its
        // second at the bottom right.
        const Rendered sky = render(image, 1, style, ShellBackground::Sky);
        const QImage &s = sky.canvas;
        EXPECT_TRUE(colorNear(s.pixelColor(0, 0), QColor(0x4F, 0xAC, 0xFE), 4)) << int(style);
        EXPECT_TRUE(
            colorNear(s.pixelColor(s.width() - 1, s.height() - 1), QColor(0x00, 0xF2, 0xFE), 4))
            << int(style);
        EXPECT_EQ(qAlpha(s.pixel(s.width() - 1, 0)), 255) << int(style);
    }
}

TEST(ShellRender, KeepsTheImagesColourSpace)
{
    QImage image = framedImage(QSize(50, 40), kRed, kRed);
    EXPECT_EQ(Shell::render(image, 1, ShellStyle::MacWindow, ShellBackground::Sky)->colorSpace(),
              QColorSpace(QColorSpace::SRgb));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QImage out = *Shell::render(image, 1, ShellStyle::MacWindow, ShellBackground::Sky);
    EXPECT_EQ(out.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // The image's own pixels go across unchanged; the sRGB gradient is converted into P3,
    // so its pure-looking sky blue is no longer the same bytes.
    const ShellFrame f = shellFrame({50, 40}, ShellStyle::MacWindow);
    const Probe probe(out, f, shellPadding(f.size, ShellBackground::Sky), 1);
    EXPECT_TRUE(colorNear(probe.at(25, 20), kRed));
    EXPECT_FALSE(colorNear(out.pixelColor(0, 0), QColor(0x4F, 0xAC, 0xFE), 4));
}

TEST(ShellRender, RefusesWhatCannotBecomeABitmap)
{
    const QImage image = framedImage(QSize(40, 30), kRed, kRed);
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    for (const qreal scale : {0.0, -1.0, nan, std::numeric_limits<qreal>::infinity()})
        EXPECT_FALSE(Shell::render(image, scale, ShellStyle::Iphone, ShellBackground::Sky));
    EXPECT_FALSE(Shell::render(QImage(), 1, ShellStyle::MacWindow, ShellBackground::Sky));
    // A huge scale turns the padding alone into a canvas far beyond any bitmap.
    EXPECT_FALSE(Shell::render(image, 1e6, ShellStyle::MacWindow, ShellBackground::Sky));
    // A one-pixel image still renders; its device screen falls back to white.
    const std::optional<QImage> tiny =
        Shell::render(framedImage(QSize(1, 1), kRed, kRed, 0), 1, ShellStyle::Iphone,
                      ShellBackground::Transparent);
    ASSERT_TRUE(tiny);
    EXPECT_FALSE(tiny->isNull());
}

TEST(ShellEdgeColor, MostFrequentCornerSample)
{
    const auto image = [](QSize size, QList<QColor> corners) {
        // The four pixels one in from the corners: top left, top right, bottom left,
        // bottom right; everything else grey.
        QImage img(size, QImage::Format_ARGB32);
        img.fill(QColor(128, 128, 128));
        const int w = size.width(), h = size.height();
        const QList<QPoint> at = {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}};
        for (qsizetype i = 0; i < corners.size(); ++i)
            if (corners[i].isValid())
                img.setPixelColor(at[i], corners[i]);
        return img;
    };
    const QColor r = kRed, g = kGreen, b = kBlue, y(250, 220, 0);
    const struct {
        const char *name;
        QImage image;
        QColor expected;
    } cases[] = {
        {"all four alike", image({10, 10}, {g, g, g, g}), g},
        {"all differ: the top left wins", image({10, 10}, {r, g, b, y}), r},
        {"two and two: the top left wins", image({10, 10}, {b, g, g, b}), b},
        {"three against one", image({10, 10}, {r, g, g, g}), g},
        {"two against two singles", image({10, 10}, {r, g, b, b}), b},
        {"one pixel: nothing to read", image({1, 1}, {}), Qt::white},
        {"one row: nothing to read", image({5, 1}, {}), Qt::white},
        {"two by two: the four pixels", image({2, 2}, {r, g, g, b}), g},
        {"three by three: the middle four times", image({3, 3}, {y}), y},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shell::edgeColor(c.image), c.expected) << c.name;

    // A translucent border is read as it lands on a transparent bitmap: premultiplied,
    // alpha dropped.
    QImage translucent(6, 6, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    const QColor edge = Shell::edgeColor(translucent);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_NEAR(edge.red(), 128, 1);
    EXPECT_EQ(edge.green(), 0);
}
