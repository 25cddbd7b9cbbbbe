/*
 * Checks how the desktop's background picture is found: reading the text that the GNOME setting
 * prints, cutting one screen's part out of a root window picture, and choosing which source to ask
 * first. The functions under test get their input as arguments, so no running desktop is needed
 * and the cases are plain tables and small painted images.
 */
#include "platform/DesktopPicture.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(DesktopPictureTest, OnlyLocalFilesAreTakenFromTheSetting)
{
    // A quoted file URI gives a local path with percent codes and backslash escapes resolved:
    // My%20Pictures becomes "My Pictures". A web address, an empty setting, text without quotes
    // and no output at all give an empty path.
    const struct {
        QByteArray output;
        QString file;
    } cases[] = {
        {"'file:///usr/share/backgrounds/a.jpg'\n", QStringLiteral("/usr/share/backgrounds/a.jpg")},
        {"'file:///home/u/My%20Pictures/b.png'", QStringLiteral("/home/u/My Pictures/b.png")},
        {"'file:///tmp/it\\'s.png'", QStringLiteral("/tmp/it's.png")},
        {"\"file:///tmp/c.png\"", QStringLiteral("/tmp/c.png")},
        {"'https://example.com/d.png'", {}},
        {"''", {}},
        {"file:///tmp/unquoted.png", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopPicture::fileFromGSettings(c.output), c.file) << c.output.constData();

    EXPECT_TRUE(DesktopPicture::prefersDark("'prefer-dark'\n"));
    EXPECT_FALSE(DesktopPicture::prefersDark("'default'\n"));
}

TEST(DesktopPictureTest, TheRootPictureIsCutToTheScreen)
{
    // Two screens of 1280 by 800 side by side: the left one red, the right one blue from column
    // 1280 on.
    QImage root(2560, 800, QImage::Format_RGB32);
    root.fill(Qt::red);
    for (int y = 0; y < 800; ++y)
        for (int x = 1280; x < 2560; ++x)
            root.setPixel(x, y, qRgb(0, 0, 255));
    const QImage right = DesktopPicture::screenPart(root, QRect(1280, 0, 1280, 800));
    ASSERT_EQ(right.size(), QSize(1280, 800));
    EXPECT_EQ(right.pixelColor(0, 0), QColor(Qt::blue));
    // Column 1279 is the last red one, so a cut that is one pixel off shows here or in the check
    // above.
    EXPECT_EQ(DesktopPicture::screenPart(root, QRect(0, 0, 1280, 800)).pixelColor(1279, 799),
              QColor(Qt::red));
    // An area wholly outside the picture gives a null image, and so does a null picture.
    EXPECT_TRUE(DesktopPicture::screenPart(root, QRect(3000, 0, 100, 100)).isNull());
    EXPECT_TRUE(DesktopPicture::screenPart(QImage(), QRect(0, 0, 10, 10)).isNull());
}

TEST(DesktopPictureTest, GnomesSettingIsAskedFirstOnlyUnderGnome)
{
    using S = DesktopPicture::Source;
    // Both orders hold both sources; the desktop's name only decides which comes first. The name
    // may be a list with colons, such as ubuntu:GNOME.
    const QList<S> gnomeFirst{S::gnomeSetting, S::rootWindow};
    const QList<S> rootFirst{S::rootWindow, S::gnomeSetting};
    EXPECT_EQ(DesktopPicture::sources(QStringLiteral("GNOME")), gnomeFirst);
    EXPECT_EQ(DesktopPicture::sources(QStringLiteral("ubuntu:GNOME")), gnomeFirst);
    EXPECT_EQ(DesktopPicture::sources(QStringLiteral("GNOME-Flashback:GNOME")), gnomeFirst);
    EXPECT_EQ(DesktopPicture::sources(QStringLiteral("XFCE")), rootFirst);
    EXPECT_EQ(DesktopPicture::sources(QStringLiteral("KDE")), rootFirst);
    EXPECT_EQ(DesktopPicture::sources(QString()), rootFirst);
}
