/*
 * Checks the geometry of frames drawn around a captured image, working in points with y growing
 * upwards, so a rectangle's visual top is y + height. The main path turns a pixel size into
 * points, asks shellFrame for the frame and image position, derives the padding from the frame and
 * background, then converts the padded canvas back to whole pixels. Other tests take a finished
 * frame and place its details, such as buttons, address field, island and cameras, relative to it.
 * The last test covers names, colours and raw-value conversion, which need no frame.
 */
#include "shell/ShellGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vistrel;

namespace {

struct SizeCase {
    const char *name;
    QSize pixels; // the captured image
    // Pixels per point: a 1000-pixel width at scale 2 gives 500 points and so the same frame as
    // 500 pixels at scale 1.
    qreal scale;
    ShellStyle style;
    ShellBackground background;
    QSizeF frame;    // W × H in points
    QPointF imageAt; // the image's bottom-left corner in the frame
    // Points added on each of the four sides, so the canvas is the frame plus twice this value in
    // both directions.
    qreal padding;
    QSize canvasPixels; // rounded, halves away from zero
};

constexpr auto Mac = ShellStyle::MacWindow;
constexpr auto Browser = ShellStyle::Browser;
constexpr auto Laptop = ShellStyle::Macbook;
constexpr auto Phone = ShellStyle::Iphone;
constexpr auto Tablet = ShellStyle::Ipad;
constexpr auto Clear = ShellBackground::Transparent;
constexpr auto Sky = ShellBackground::Sky;

} // namespace

TEST(ShellGeometry, FrameAndCanvasSizesAtScaleOneAndTwo)
{
    // Transparent rows keep 40 points of padding even for the 1069.93-wide iPad, while Sky rows
    // use 8 % of the frame width once that exceeds 48. The MacBook pair shows that rounding comes
    // after scaling: 711.552 + 2 · 97.9968 = 907.5456 gives 908 at scale 1, but 1815.0912 gives
    // 1815 at scale 2, not 2 · 908.
    const SizeCase cases[] = {
        // 0.08 · 500 = 40 is below the 48-point minimum.
        {"mac window, gradient", {500, 300}, 1, Mac, Sky, {500, 328}, {0, 0}, 48, {596, 424}},
        {"mac window, transparent", {500, 300}, 1, Mac, Clear, {500, 328}, {0, 0}, 40, {580, 408}},
        {"mac window at scale 2", {1000, 600}, 2, Mac, Sky, {500, 328}, {0, 0}, 48, {1192, 848}},
        {"mac window at scale 2, transparent",
         {1000, 600},
         2,
         Mac,
         Clear,
         {500, 328},
         {0, 0},
         40,
         {1160, 816}},
        {"browser", {500, 300}, 1, Browser, Sky, {500, 344}, {0, 0}, 48, {596, 440}},
        {"wide browser takes 8 %",
         {1000, 300},
         1,
         Browser,
         Sky,
         {1000, 344},
         {0, 0},
         80,
         {1160, 504}},
        {"macbook",
         {1000, 600},
         1,
         Laptop,
         Sky,
         {1224.96, 711.552},
         {112.48, 72.352},
         97.9968,
         {1421, 908}},
        {"macbook at scale 2",
         {2000, 1200},
         2,
         Laptop,
         Sky,
         {1224.96, 711.552},
         {112.48, 72.352},
         97.9968,
         {2842, 1815}},
        {"iphone portrait", {300, 600}, 1, Phone, Clear, {327, 677}, {13.5, 24.5}, 40, {407, 757}},
        {"iphone portrait at scale 2",
         {600, 1200},
         2,
         Phone,
         Clear,
         {327, 677},
         {13.5, 24.5},
         40,
         {814, 1514}},
        {"iphone landscape",
         {600, 300},
         1,
         Phone,
         Sky,
         {710.13986, 343.00699},
         {55.06993, 21.50350},
         56.81119,
         {824, 457}},
        {"ipad square is portrait",
         {400, 400},
         1,
         Tablet,
         Clear,
         {440, 612},
         {20, 192},
         40,
         {520, 692}},
        {"ipad landscape",
         {1000, 500},
         1,
         Tablet,
         Clear,
         {1069.93007, 769.23077},
         {34.96503, 134.61538},
         40,
         {1150, 849}},
    };
    for (const SizeCase &c : cases) {
        const QSizeF points(c.pixels.width() / c.scale, c.pixels.height() / c.scale);
        const ShellFrame f = shellFrame(points, c.style);
        // The expected values are written with at most five decimals, hence the tolerance of 1e-4.
        EXPECT_NEAR(f.size.width(), c.frame.width(), 1e-4) << c.name;
        EXPECT_NEAR(f.size.height(), c.frame.height(), 1e-4) << c.name;
        EXPECT_NEAR(f.image.x(), c.imageAt.x(), 1e-4) << c.name;
        EXPECT_NEAR(f.image.y(), c.imageAt.y(), 1e-4) << c.name;
        // The frame is built around the image, which must keep its size in points whatever the
        // style.
        EXPECT_EQ(f.image.size(), points) << c.name;
        const qreal pad = shellPadding(f.size, c.background);
        EXPECT_NEAR(pad, c.padding, 1e-4) << c.name;
        EXPECT_EQ(shellCanvasPixels(shellCanvas(f.size, pad), c.scale), c.canvasPixels) << c.name;
    }
}

TEST(ShellGeometry, CanvasPixelsRoundHalvesAwayAndRefuseImpossibleSizes)
{
    // The scale is applied before rounding: 100.25 · 2 = 200.5 becomes 201, and 10.25 · 2 = 20.5
    // becomes 21.
    EXPECT_EQ(shellCanvasPixels({100.5, 10.49}, 1), QSize(101, 10));
    EXPECT_EQ(shellCanvasPixels({100.25, 10.25}, 2), QSize(201, 21));
    const qreal inf = std::numeric_limits<qreal>::infinity();
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    EXPECT_FALSE(shellCanvasPixels({inf, 10}, 1));
    EXPECT_FALSE(shellCanvasPixels({10, nan}, 1));
    EXPECT_FALSE(shellCanvasPixels({1e6, 1e6}, 1)); // 4 TB of pixels
    EXPECT_FALSE(shellCanvasPixels({0.2, 10}, 1));  // rounds to no pixel
}

TEST(ShellGeometry, WindowBarAndBrowserAddressField)
{
    const ShellFrame mac = shellFrame({500, 300}, Mac);
    // The bar starts at the image's top edge, y = 300, and adds 28 points, so its middle is 300 +
    // 14 = 314.
    EXPECT_EQ(mac.bar, QRectF(0, 300, 500, 28));
    EXPECT_DOUBLE_EQ(mac.barMiddle, 314);
    EXPECT_EQ(windowButton(mac, 0), QRectF(8, 308, 12, 12));
    // Buttons are 12 points wide and start 20 apart: 8 + 2 · 20 = 48. Their y is 314 - 6 = 308,
    // centring them on the bar.
    EXPECT_EQ(windowButton(mac, 2), QRectF(48, 308, 12, 12));

    // Half the window, but never wider than 520 points, centred on the bar.
    const struct {
        qreal width, fieldWidth;
    } widths[] = {{300, 150}, {1040, 520}, {1400, 520}};
    // The width 1040 is exactly where half the window reaches the limit; at 1400, half would be
    // 700 and the limit takes over.
    for (const auto &w : widths) {
        const ShellFrame f = shellFrame({w.width, 200}, Browser);
        const QRectF field = browserAddressField(f);
        EXPECT_DOUBLE_EQ(field.width(), w.fieldWidth) << w.width;
        EXPECT_DOUBLE_EQ(field.center().x(), w.width / 2) << w.width;
        EXPECT_EQ(field.y(), 222 - 12 + 0.0) << w.width; // ym = 200 + 22
        EXPECT_EQ(field.height(), 24) << w.width;
    }
}

TEST(ShellGeometry, PhoneImageSitsBelowTheIslandOrBetweenTheBands)
{
    // Portrait: the image touches the bottom of the camera band; the island is in the band.
    const ShellFrame portrait = shellFrame({300, 600}, Phone);
    // For this image the short side is 300, so the band is 39 points high.
    const qreal band = 0.13 * portrait.shortSide;
    const qreal screenTop = portrait.screen.y() + portrait.screen.height();
    EXPECT_NEAR(portrait.image.y() + portrait.image.height(), screenTop - band, 1e-9);
    const QRectF island = phoneIsland(portrait);
    EXPECT_NEAR(island.y() + island.height(), screenTop - 0.03 * 300, 1e-9);
    EXPECT_NEAR(island.width(), 90, 1e-9);
    EXPECT_NEAR(island.height(), 25.5, 1e-9);
    EXPECT_NEAR(island.center().x(), portrait.screen.center().x(), 1e-9);
    // The island's lower edge is 9 + 25.5 = 34.5 points below the screen top, leaving 4.5 points
    // of the 39-point band before the image starts.
    EXPECT_GT(island.y(), screenTop - band); // inside the band, clear of the image

    // Landscape: equal bands at both ends, image centred between them.
    const ShellFrame landscape = shellFrame({500, 200}, Phone);
    EXPECT_FALSE(landscape.portrait);
    const qreal leftGap = landscape.image.x() - landscape.screen.x();
    const qreal rightGap = landscape.screen.right() - landscape.image.right();
    EXPECT_NEAR(leftGap, rightGap, 1e-9);
    // The image width decides the screen size here, so the gap equals the band and the small
    // allowance absorbs floating-point error. A relatively taller image could leave a larger gap.
    EXPECT_GE(leftGap, 0.13 * landscape.shortSide - 1e-9);
    EXPECT_NEAR(landscape.image.center().y(), landscape.screen.center().y(), 1e-9);
    const QRectF sideIsland = phoneIsland(landscape);
    EXPECT_NEAR(sideIsland.x(), landscape.screen.x() + 0.03 * landscape.shortSide, 1e-9);
    EXPECT_NEAR(sideIsland.center().y(), landscape.screen.center().y(), 1e-9);
    // The island has to turn with the phone: its portrait width of 0.3 short sides, after the 0.03
    // gap, would reach 0.33 and run over the image, which starts at 0.13.
    EXPECT_LT(sideIsland.right(), landscape.image.x());
}

TEST(ShellGeometry, DeviceCornersAndCameras)
{
    const ShellFrame phone = shellFrame({300, 600}, Phone);
    EXPECT_NEAR(phone.screenRadius, 0.13 * 300, 1e-9);
    // The body radius is the bezel plus the screen radius, which keeps the outer and inner corners
    // concentric.
    EXPECT_NEAR(phone.bodyRadius, 13.5 + 39, 1e-9);

    // A square image on an iPad counts as portrait: the camera is in the top bezel.
    const ShellFrame square = shellFrame({400, 400}, Tablet);
    EXPECT_TRUE(square.portrait);
    // The frame is 440 × 612 with a 20-point bezel, so the camera sits at half the width and 10
    // points below the top.
    EXPECT_EQ(tabletCamera(square), QPointF(220, 602));
    const ShellFrame wide = shellFrame({1000, 500}, Tablet);
    // In landscape the camera moves to the middle of the left bezel.
    EXPECT_NEAR(tabletCamera(wide).x(), wide.bezel / 2, 1e-9);
    EXPECT_NEAR(tabletCamera(wide).y(), wide.screen.center().y(), 1e-9);

    const ShellFrame laptop = shellFrame({1000, 600}, Laptop);
    // The lid extends 28 points beyond the image at the left, right and bottom, but 39.2 at the
    // top: 600 + 28 + 39.2 = 667.2.
    EXPECT_EQ(laptop.lid, QRectF(112.48 - 28, 44.352, 1056, 667.2));
    // 0.7 · 28 = 19.6 is half of the 39.2-point top bezel, so the camera is centred in it.
    EXPECT_NEAR(laptopCamera(laptop).y(), 44.352 + 667.2 - 0.7 * 28, 1e-9);
    EXPECT_NEAR(laptopCamera(laptop).x(), laptop.size.width() / 2, 1e-9);
}

TEST(ShellStyles, NamesColoursAndRawValues)
{
    EXPECT_EQ(shellStyleName(ShellStyle::Macbook), QStringLiteral("MacBook"));
    EXPECT_EQ(shellStyleName(ShellStyle::Ipad), QStringLiteral("iPad"));
    for (ShellStyle s : kShellStyles)
        EXPECT_FALSE(shellStyleName(s).isEmpty());
    for (ShellBackground b : kShellBackgrounds)
        EXPECT_FALSE(shellBackgroundName(b).isEmpty());

    // Transparent has no colour pair at all, so callers must test the result before reading first
    // or second.
    EXPECT_FALSE(shellBackgroundColors(ShellBackground::Transparent));
    const auto sunset = shellBackgroundColors(ShellBackground::Sunset);
    ASSERT_TRUE(sunset);
    EXPECT_EQ(sunset->first, QColor(0xFA, 0x70, 0x9A));
    EXPECT_EQ(sunset->second, QColor(0xFE, 0xE1, 0x40));
    EXPECT_EQ(shellBackgroundColors(ShellBackground::Dark)->first.alpha(), 255);

    // Raw values 0 to 6 must convert to the enumerator with the same number, so reordering the
    // backgrounds breaks this mapping.
    for (qint64 raw = 0; raw <= 6; ++raw)
        EXPECT_EQ(int(*shellBackgroundFromRaw(raw)), raw);
    // Values just outside either end give an empty result instead of being clamped to a
    // neighbouring background.
    EXPECT_FALSE(shellBackgroundFromRaw(7));
    EXPECT_FALSE(shellBackgroundFromRaw(-1));
    EXPECT_EQ(shellStyleFromRaw(4), ShellStyle::Ipad);
    EXPECT_FALSE(shellStyleFromRaw(5));
}
