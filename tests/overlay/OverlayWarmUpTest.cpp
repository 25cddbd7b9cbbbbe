#include "overlay/OverlayWarmUp.h"
#include "capture/ScreenTestSupport.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/Presentation.h"

#include <QApplication>
#include <QBackingStore>

#include <algorithm>

using namespace vistrel;
using namespace vistrel::test;

namespace {

// Every overlay window has the memory it paints into, at its own size.
bool everyWindowHasItsBackingStore()
{
    const QList<OverlayWindow *> windows = OverlayWindow::all();
    return !windows.isEmpty() && std::all_of(windows.begin(), windows.end(), [](QWidget *w) {
        return w->backingStore() && w->backingStore()->size() == w->size();
    });
}

// The view the warm-up paints aside is still there.
bool standInViewLeft()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](QWidget *w) { return w->objectName() == OverlayWarmUp::kStandInName; });
}

class OverlayWarmUpTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        OverlayWarmUp::setStepHook({});
        if (CaptureSession *s = CaptureSession::current())
            s->end();
        ASSERT_TRUE(waitForEnd());
    }
};

} // namespace

// Before any capture: the windows are ready to be painted, and the first overlay, an opened
// image, shows its dimmed canvas and the image itself, nothing of what the warm-up wrote.
TEST_F(OverlayWarmUpTest, PreparesEveryOverlayWindowAheadOfTheFirstOverlayWhichShowsWhole)
{
    CaptureSession::prepare();
    ASSERT_TRUE(waitUntil([] { return OverlayWarmUp::finished(); }));
    EXPECT_TRUE(everyWindowHasItsBackingStore());
    EXPECT_FALSE(standInViewLeft());

    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(moveTo({640, 400}));
    CaptureSession::startEditing(image);
    ASSERT_TRUE(waitUntil([] { return overlaysShown(CaptureSession::current()); }));
    // The image is centred 30 points above the middle of the 1280 × 800 screen on the left.
    QImage backdrop(8, 8, QImage::Format_ARGB32_Premultiplied);
    backdrop.fill(openedImageBackdrop());
    const QColor dimmedBackdrop = OverlayView::dimmed(backdrop).pixelColor(0, 0);
    const auto all = [](const QImage &shown, QColor colour) {
        QImage expected(shown.size(), QImage::Format_RGB32);
        expected.fill(colour);
        return !shown.isNull() && differingPixels(shown, expected) == 0;
    };
    EXPECT_TRUE(waitUntil([&] {
        // Inside the image away from its border; outside it away from the bars.
        return all(screenAt(QRect(450, 230, 380, 280)), image.pixelColor(0, 0)) &&
               all(screenAt(QRect(20, 600, 300, 150)), dimmedBackdrop) &&
               all(screenAt(QRect(1000, 20, 250, 150)), dimmedBackdrop);
    }));
}

TEST_F(OverlayWarmUpTest, WaitsWhileACaptureIsLiveAndFinishesOnceItHasEnded)
{
    int ran = 0;
    int ranWhileLive = 0;
    int waited = 0;
    OverlayWarmUp::setStepHook([&](bool stepRan) {
        if (!stepRan)
            ++waited;
        else if (CaptureSession::current())
            ++ranWhileLive;
        else
            ++ran;
    });
    ASSERT_NE(startAndWait(), nullptr);
    CaptureSession::prepare();
    ASSERT_TRUE(waitUntil([&] { return waited > 0; }));
    EXPECT_EQ(ran + ranWhileLive, 0);

    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(waitUntil([] { return OverlayWarmUp::finished(); }));
    EXPECT_GT(ran, 0);
    EXPECT_EQ(ranWhileLive, 0);
    EXPECT_EQ(waited, 1);
    EXPECT_TRUE(everyWindowHasItsBackingStore());
    EXPECT_FALSE(standInViewLeft());
}

TEST(OverlayWindowBands, BandsOfAboutTwoMegabytesAtLeastOneAtMostOnePerRow)
{
    struct Case {
        QSize pixels;
        int rows;
        int bands;
    };
    const Case cases[] = {
        {{2560, 1600}, 1600, 8},  // 16 MB
        {{1280, 800}, 800, 2},    // 4 MB
        {{3840, 2160}, 2160, 16}, // 31.6 MB: bands of just under 2 MB
        {{5120, 3200}, 1600, 32}, // a scale-two screen: its pixels count
        {{1, 1}, 1, 1},           // one band at least
        {{0, 0}, 0, 1},           // an empty window too
        {{100000, 400}, 20, 20},  // never more bands than rows
    };
    for (const Case &c : cases)
        EXPECT_EQ(OverlayWindow::bandsFor(c.pixels, c.rows), c.bands)
            << c.pixels.width() << "x" << c.pixels.height();
}
