#include "feedback/VistrelFeedback.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace vistrel;

namespace {

QByteArray
encoded(const QImage &image, const char *format,
        QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A picture with smooth shading and some detail, like a photo or a screenshot.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(240, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    for (int x = 0; x < width; x += 40)
        painter.drawLine(x, 0, width - x, height);
    return image;
}

// Random pixels, every channel fully on or off: the worst case for JPEG, which forces the
// size limit.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (random.generate() & 0x010101u) * 0xFF;
    }
    return image;
}

// The JPEG inside a data URL, checked for form and size.
QImage decoded(const std::optional<QString> &dataURL)
{
    if (!dataURL) {
        ADD_FAILURE() << "no data URL";
        return {};
    }
    EXPECT_TRUE(VistrelFeedback::isAcceptableImage(*dataURL));
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    EXPECT_TRUE(dataURL->startsWith(prefix));
    EXPECT_FALSE(dataURL->contains(QLatin1Char('\n')));
    const QByteArray jpeg = QByteArray::fromBase64(dataURL->mid(prefix.size()).toLatin1());
    EXPECT_LE(jpeg.size(), VistrelFeedback::maxImageBytes);
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPEG"));
    return image;
}

} // namespace

TEST(FeedbackPicture, FitsTheLongerSideWithoutEnlarging)
{
    struct Case {
        QSize source;
        const char *format;
        QSize expected;
    };
    const Case cases[] = {
        {{4000, 3000}, "jpeg", {1600, 1200}},
        {{3000, 4000}, "png", {1200, 1600}},
        {{800, 600}, "png", {800, 600}},
        {{1600, 10}, "png", {1600, 10}},
        {{5, 3}, "bmp", {5, 3}},
    };
    for (const Case &c : cases) {
        const QImage image = decoded(VistrelFeedback::prepareImage(
            encoded(photo(c.source.width(), c.source.height()), c.format)));
        EXPECT_EQ(image.size(), c.expected) << c.source.width() << "x" << c.source.height();
    }
}

// A picture no quality can bring under the byte limit at full size is made smaller, in
// steps of 0.7, and keeps its proportions.
TEST(FeedbackPicture, ShrinksUntilTheJpegFits)
{
    const QImage image = decoded(VistrelFeedback::prepareImage(encoded(noise(1600, 1200), "png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(image.width(), 1600);
    EXPECT_NEAR(double(image.width()) / image.height(), 4.0 / 3.0, 0.01);
    // One of the pass sizes: 1600 × 0.7^n, cut to whole pixels.
    bool passSize = false;
    double factor = 1.0;
    for (int pass = 0; pass < 6; ++pass, factor *= 0.7)
        passSize = passSize || image.width() == int(1600 * factor);
    EXPECT_TRUE(passSize) << image.width();
}

TEST(FeedbackPicture, AppliesOrientationAndFlattensOnWhite)
{
    // A camera picture stored sideways with its orientation tag comes out upright.
    const QImage rotated = decoded(VistrelFeedback::prepareImage(
        encoded(photo(400, 200), "jpeg", QImageIOHandler::TransformationRotate90)));
    EXPECT_EQ(rotated.size(), QSize(200, 400));

    QImage transparent(64, 64, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QPainter(&transparent).fillRect(0, 0, 32, 64, Qt::black);
    const QImage flat = decoded(VistrelFeedback::prepareImage(encoded(transparent, "png")));
    ASSERT_EQ(flat.size(), QSize(64, 64));
    const QColor right = flat.pixelColor(56, 32);
    const QColor left = flat.pixelColor(8, 32);
    EXPECT_GT(right.lightness(), 245);
    EXPECT_LT(left.lightness(), 10);
}

TEST(FeedbackPicture, UnreadableSourcesGiveNothing)
{
    EXPECT_FALSE(VistrelFeedback::prepareImage(QByteArrayLiteral("not a picture")));
    EXPECT_FALSE(VistrelFeedback::prepareImage(QByteArray()));
    EXPECT_FALSE(VistrelFeedback::prepareImage(
        QUrl::fromLocalFile(vistrel::test::testRoot() + QStringLiteral("/missing.png"))));
    EXPECT_FALSE(VistrelFeedback::prepareImage(QUrl(QStringLiteral("https://example.com/a.png"))));

    // Named like pictures, but a FIFO nothing writes into and a device without end: both
    // are refused at once instead of holding the worker.
    const QString fifo = vistrel::test::testRoot() + QStringLiteral("/fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = vistrel::test::testRoot() + QStringLiteral("/zero.png");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    auto future = std::async(std::launch::async, [&] {
        return !VistrelFeedback::prepareImage(QUrl::fromLocalFile(fifo)) &&
               !VistrelFeedback::prepareImage(QUrl::fromLocalFile(zero));
    });
    const bool ended = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // Lets the reader go so the test can end.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(future.get());

    const QString path = vistrel::test::testRoot() + QStringLiteral("/shot.png");
    ASSERT_TRUE(photo(300, 200).save(path));
    EXPECT_EQ(decoded(VistrelFeedback::prepareImage(QUrl::fromLocalFile(path))).size(),
              QSize(300, 200));
}
