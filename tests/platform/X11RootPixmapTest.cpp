/*
 * Checks reading the root window's background picture over a real X connection: null while no
 * pixmap is set, the painted image while one is, and null again once it is freed. The first check
 * needs a server whose root has no background pixmap yet.
 */
#include "platform/X11RootPixmap.h"
#include "platform/XConnection.h"
#include "support/RootBackground.h"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

TEST(X11RootPixmapTest, TheBackgroundSettersPixmapIsReadAsTheRootsPicture)
{
    XConnection connection;
    ASSERT_TRUE(connection.isValid());
    const int width = connection.rootWidth();
    const int height = connection.rootHeight();
    EXPECT_TRUE(readRootPixmap(&connection).isNull());
    {
        RootBackground background({{QRect(0, 0, width / 2, height), QColor(200, 30, 40)},
                                   {QRect(width / 2, 0, width / 2, height), QColor(20, 90, 220)}});
        ASSERT_TRUE(background.valid());
        const QImage picture = readRootPixmap(&connection);
        ASSERT_EQ(picture.size(), QSize(width, height));
        EXPECT_EQ(picture.pixelColor(3, 3), QColor(200, 30, 40));
        EXPECT_EQ(picture.pixelColor(width - 1, height - 1), QColor(20, 90, 220));
        // QRgb keeps alpha in its top byte, so the picture must come out opaque.
        EXPECT_EQ(picture.pixel(width / 2 - 1, 0) >> 24, 0xffu);

        // A setter that went away took its pixmap along: nothing to read.
        background.freePixmap();
        EXPECT_TRUE(readRootPixmap(&connection).isNull());
    }
    EXPECT_TRUE(readRootPixmap(&connection).isNull());
    EXPECT_TRUE(readRootPixmap(nullptr).isNull());
}
