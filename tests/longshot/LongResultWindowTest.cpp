// The result window of a scrolling capture: its size for an image, its title and the file
// it hands to other programs.
#include "longshot/LongResultWindow.h"

#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(LongResultWindow, SizeFollowsTheImageWithinTheScreen)
{
    struct Case {
        const char *name;
        QSize pixels;
        qreal scale;
        QRectF visible;
        LongResultWindow::Size expected;
    };
    const Case cases[] = {
        {"narrow image at scale 2: at least 360 wide, shown unscaled",
         {300, 400},
         2,
         {0, 0, 1440, 900},
         {360, 260, 150, 200}},
        {"wide image: 60 % of the screen, height in proportion",
         {3000, 600},
         1,
         {0, 0, 1440, 900},
         {864, 660, 864, 172.8}},
        {"tall image: 90 % of the visible height",
         {400, 20000},
         1,
         {0, 0, 1440, 900},
         {400, 810, 400, 20000}},
        {"no screen: as if it were 1200 x 800",
         {2000, 100},
         1,
         {0, 0, 1200, 800},
         {720, 160, 720, 36}},
    };
    for (const Case &c : cases) {
        const LongResultWindow::Size s = LongResultWindow::layout(c.pixels, c.scale, c.visible);
        EXPECT_DOUBLE_EQ(s.width, c.expected.width) << c.name;
        EXPECT_DOUBLE_EQ(s.height, c.expected.height) << c.name;
        EXPECT_DOUBLE_EQ(s.imageWidth, c.expected.imageWidth) << c.name;
        EXPECT_DOUBLE_EQ(s.imageHeight, c.expected.imageHeight) << c.name;
    }
}

TEST(LongResultWindow, SharedFileIsThePngInAPrivateFolder)
{
    QImage image(40, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y % 256, 90));
    LongResultWindow *window = LongResultWindow::show(image, 1, false);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), LF(QStringLiteral("长截图 %@ × %@"), {"40", "300"}));
    EXPECT_TRUE(LongResultWindow::open().contains(window));

    const QString path = window->writeShareFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(u".png"));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup |
                                      QFile::ExeOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions())
        << "only the user may look inside";

    window->close();
    EXPECT_FALSE(LongResultWindow::open().contains(window));
}
