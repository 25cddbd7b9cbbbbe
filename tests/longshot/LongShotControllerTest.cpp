// Starting and ending a scrolling capture before its set-up has run: the region made
// integral, one capture at a time, and the notice when nothing was captured.
#include "longshot/LongShotController.h"

#include "core/Localization.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(LongShotController, FinishingBeforeTheFirstFrameSaysNothingWasCaptured)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    LongShotController::start(screen, QRectF(10.4, 20.6, 100.2, 50));
    LongShotController *capture = LongShotController::current();
    ASSERT_TRUE(capture);
    // The region is widened to whole points: 10 … 111 by 20 … 71 (y up).
    const QRect g = screen->geometry();
    EXPECT_EQ(capture->regionPoints(), QRect(g.x() + 10, g.y() + g.height() - 71, 101, 51));

    LongShotController::start(screen, QRectF(0, 0, 10, 10));
    EXPECT_EQ(LongShotController::current(), capture) << "a second start is ignored";

    capture->finish();
    EXPECT_EQ(test::toastText(), L(QStringLiteral("没有截到内容")));
    EXPECT_EQ(LongShotController::current(), nullptr);
    capture->finish(); // a second finish does nothing
    EXPECT_EQ(LongShotController::current(), nullptr);
}
