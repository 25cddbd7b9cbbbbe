/*
 * Takes two captures over a picture window, one with a dragged selection and one with the pointer
 * only moved, and saves an image of each under /tmp.
 */
#include "capture/ScreenTestSupport.h"
#include "overlay/OverlayTestSupport.h"

using namespace vistrel;
using namespace vistrel::test;

TEST(ZDebug, Shot)
{
    PictureWindow picture(QRect(0, 0, 2560, 800), overrideRedirect());
    picture.show();
    ASSERT_TRUE(waitUntilShown(picture.picture(), QPoint(0, 0)));
    CaptureSession *session = startAndWait();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(drag(QPoint(100, 100), QPoint(500, 350)));
    ASSERT_TRUE(moveTo(QPoint(700, 500)));
    // The condition is never true, so this waits out the full 500 before the image is taken.
    waitUntil([] { return false; }, 500);
    importRoot().save(QStringLiteral("/tmp/ov1.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    session = startAndWait();
    ASSERT_TRUE(moveTo(QPoint(1500, 300)));
    waitUntil([] { return false; }, 500);
    importRoot().save(QStringLiteral("/tmp/ov2.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForEnd());
}
