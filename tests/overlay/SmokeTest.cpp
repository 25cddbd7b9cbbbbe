/*
 * Runs one capture from start to end on a known picture: a region is dragged out, Return ends the
 * session, and the image on the clipboard must match the picture pixel for pixel.
 */
#include "capture/ScreenTestSupport.h"
#include "overlay/OverlayTestSupport.h"

using namespace vistrel;
using namespace vistrel::test;

TEST(OverlaySmoke, DragReturnCopies)
{
    PictureWindow picture(QRect(0, 0, 1280, 800), overrideRedirect());
    picture.show();
    ASSERT_TRUE(waitUntilShown(picture.picture(), QPoint(0, 0)));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->views().size(), 2);
    ASSERT_TRUE(drag(QPoint(100, 100), QPoint(300, 250)));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    QImage copied;
    ASSERT_TRUE(waitUntil([&] {
        copied = clipboardPng();
        return !copied.isNull();
    }));
    // 300 - 100 by 250 - 100: the release point lies outside the region.
    EXPECT_EQ(copied.size(), QSize(200, 150));
    EXPECT_EQ(differingPixels(copied, picture.picture().copy(100, 100, 200, 150)), 0);
}
