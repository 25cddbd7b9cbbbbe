/*
 * Writes HEIC with the program's own encoder and reads it back, checking size, colour,
 * transparency and colour space. It then gives the reader a PNG, empty and cut-off data, and an
 * image over the size limit, which must all yield a null image.
 */
#include "core/HeifReader.h"
#include "core/ImageEncoders.h"
#include "support/ColorAsserts.h"

#include <QBuffer>
#include <QColorSpace>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

TEST(HeifReader, ReadsWhatTheProgramWritesWithItsTransparency)
{
    QImage picture(48, 24, QImage::Format_ARGB32);
    picture.fill(QColor(20, 120, 220));
    // Only the right half is transparent, so the probes at x 8 and x 40 each sit in the middle of
    // one half, away from the edge that compression may blur.
    for (int y = 0; y < 24; ++y)
        for (int x = 24; x < 48; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const EncodedImage heic = encodeHeic(picture, 0.9);
    ASSERT_TRUE(heic.ok()) << heic.error.toStdString();
    ASSERT_TRUE(HeifReader::recognizes(heic.data.left(64)));

    // The limit counts decoded bytes at four per pixel: 48 * 24 * 4 = 4608, far below 1 << 20.
    const HeifReader::Decoded decoded = HeifReader::decode(heic.data, 1 << 20);
    ASSERT_FALSE(decoded.image.isNull());
    EXPECT_EQ(decoded.image.size(), QSize(48, 24));
    EXPECT_TRUE(decoded.image.hasAlphaChannel());
    EXPECT_TRUE(colorNear(decoded.image.pixelColor(8, 12), QColor(20, 120, 220), 12));
    EXPECT_LT(decoded.image.pixelColor(40, 12).alpha(), 10);
    EXPECT_TRUE(decoded.image.colorSpace().isValid());
}

TEST(HeifReader, OtherFilesAndTooLargeImagesAreNotRead)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    EXPECT_FALSE(HeifReader::recognizes(png));
    EXPECT_FALSE(HeifReader::recognizes(QByteArray("ftyp")));
    EXPECT_TRUE(HeifReader::decode(png, 1 << 20).image.isNull());
    EXPECT_TRUE(HeifReader::decode(QByteArray(), 1 << 20).image.isNull());

    // Larger than allowed: refused with its size, nothing decoded.
    const EncodedImage heic = encodeHeic(picture, 0.5);
    ASSERT_TRUE(heic.ok());
    // The picture needs 40 * 30 * 4 = 4800 bytes, so this limit is one byte short.
    const HeifReader::Decoded big = HeifReader::decode(heic.data, 40 * 30 * 4 - 1);
    EXPECT_TRUE(big.tooLarge);
    EXPECT_EQ(big.size, QSize(40, 30));
    EXPECT_TRUE(big.image.isNull());
    // A truncated file says nothing worse than that it cannot be read.
    EXPECT_TRUE(HeifReader::decode(heic.data.left(heic.data.size() / 2), 1 << 20).image.isNull());
}
