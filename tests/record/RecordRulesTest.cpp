// The recorder's formulas: sizes, rates, names, the panel's place, the texts.
#include "record/RecordRules.h"
#include "core/AppLanguage.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vistrel::record {
namespace {

// Feeds fixed inputs to the recorder's pure calculations and compares exact results, so no screen,
// encoder or sound server takes part. Most tests walk a table of cases whose expected values sit
// on a rounding step or just beside a limit. Two things outlive a single call: the interface
// language, which a test overrides and then clears, and the files that the unique-name test
// creates in the test folder.
TEST(RecordRules, OutputSizeKeepsEvenSidesWithinTheBounds)
{
    // Scaling keeps the proportions and then rounds each side down to an even number: 6000 × 2000
    // shrinks by 4096/6000 to 4096 × 1365.3, hence 1364. A side never falls below 2.
    struct Case {
        double w, h;
        QSize expected;
    } cases[] = {
        {2000, 1000, {2000, 1000}}, // a 1000 × 500 region at scale 2
        {5120, 2880, {3276, 1842}}, // a whole 2560 × 1440 display at scale 2: the pixel bound
        {6000, 2000, {4096, 1364}}, // the width bound decides
        {1, 1, {2, 2}},
        {1001, 501, {1000, 500}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outputSize(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(RecordRules, RatesFollowSizeAndChannels)
{
    // Three bits per pixel: 2000 × 1000 gives 6000000. The smaller size would give 1500000, so the
    // floor of 2000000 applies.
    EXPECT_EQ(videoBitRate({2000, 1000}), 6000000);
    EXPECT_EQ(videoBitRate({1000, 500}), 2000000);
    // The channel count is held between 1 and 2, even for a source that reports 0.
    EXPECT_EQ(aacChannels(0), 1);
    EXPECT_EQ(aacChannels(1), 1);
    EXPECT_EQ(aacChannels(6), 2);
    EXPECT_EQ(aacBitRate(1), 96000);
    EXPECT_EQ(aacBitRate(2), 160000);
}

TEST(RecordRules, FileNamesSayScreenRecordingInTheInterfaceLanguage)
{
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
    struct Case {
        AppLanguage language;
        QString name;
    } cases[] = {
        {AppLanguage::zh, QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4")},
        {AppLanguage::en, QStringLiteral("Vistrel Screen Recording 2026-01-02 03.04.05.mp4")},
        {AppLanguage::ja, QStringLiteral("Vistrel 画面収録 2026-01-02 03.04.05.mp4")},
    };
    for (const Case &c : cases) {
        AppLanguages::setCurrentForTesting(c.language);
        EXPECT_EQ(recordingFileName(at), c.name);
    }
    // Clears the override; otherwise later tests in this process would run in Japanese, the last
    // case.
    AppLanguages::setCurrentForTesting(std::nullopt);
}

TEST(RecordRules, FileNamesAreUniqueInTheirFolder)
{
    const QString folder = QDir(test::testRoot()).filePath(QStringLiteral("unique"));
    QDir().mkpath(folder);
    const QString name = QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05.mp4");
    EXPECT_EQ(uniquePath(folder, name), QDir(folder).filePath(name));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to make the name taken.
    QFile(QDir(folder).filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniquePath(folder, name),
              QDir(folder).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05 (2).mp4")));
    // uniquePath still answers "(2)" here, so this creates that file and pushes the next answer to
    // "(3)".
    QFile(uniquePath(folder, name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniquePath(folder, name),
              QDir(folder).filePath(QStringLiteral("Vistrel 录屏 2026-01-02 03.04.05 (3).mp4")));
    EXPECT_EQ(uniquePath(folder, QStringLiteral("a.gif")), QDir(folder).filePath("a.gif"));
}

TEST(RecordRules, PanelGoesBelowAboveOrInsideTheRegion)
{
    const QRect screen(0, 0, 1280, 800);
    // The expected points imply a panel of 170 × 36. In the first case the centre is x = 600, so
    // the left side is 600 - 85 = 515. In the second, below would end at 770 + 36 = 806, past 800,
    // so it goes to 500 - 10 - 36 = 454. The narrow regions are held 6 from the screen's sides.
    struct Case {
        QRect region;
        QPoint expected;
    } cases[] = {
        {{400, 200, 400, 300}, {515, 510}},   // centred 10 below
        {{400, 500, 400, 260}, {515, 454}},   // too close to the bottom: 10 above
        {{0, 0, 1280, 800}, {555, 750}},      // the whole screen: inside, 14 above its edge
        {{0, 200, 100, 100}, {6, 310}},       // narrow at the left edge
        {{1180, 200, 100, 100}, {1104, 310}}, // narrow at the right edge
    };
    for (const Case &c : cases)
        EXPECT_EQ(panelPosition(c.region, screen), c.expected)
            << c.region.x() << "," << c.region.y();
}

TEST(RecordRules, ElapsedAndInfoTexts)
{
    EXPECT_EQ(elapsedText(59), QStringLiteral("00:59"));
    EXPECT_EQ(elapsedText(3599), QStringLiteral("59:59"));
    EXPECT_EQ(elapsedText(3600), QStringLiteral("1:00:00"));
    EXPECT_EQ(elapsedText(36000), QStringLiteral("10:00:00"));
    AppLanguages::setCurrentForTesting(AppLanguage::zh);
    // Seconds round to the nearest, so 59.5 carries into the next minute.
    EXPECT_EQ(infoText(59.5, 1234567), QStringLiteral("时长 1:00，1.2 MB"));
    EXPECT_EQ(infoText(59.4, 12345678), QStringLiteral("时长 0:59，12.3 MB"));
    // Minutes run past 59 here, unlike in elapsedText: 4503 = 75 × 60 + 3.
    EXPECT_EQ(infoText(4503, 0), QStringLiteral("时长 75:03，0 KB"));
    // Below a megabyte the size is told in kilobytes: a 50 KB GIF-sized clip is not "0.0 MB".
    EXPECT_EQ(infoText(5, 50123), QStringLiteral("时长 0:05，50 KB"));
    EXPECT_EQ(infoText(5, 999499), QStringLiteral("时长 0:05，999 KB"));
    // Would round to 1000 KB, so the unit changes already here.
    EXPECT_EQ(infoText(5, 999500), QStringLiteral("时长 0:05，1.0 MB"));
    AppLanguages::setCurrentForTesting(std::nullopt);
}

TEST(RecordRules, GifFramesAndDelaysAddUpToTheVideo)
{
    // Frames are rounded down (19.9 gives 19), but any clip longer than zero keeps at least one.
    // Exactly 30 seconds still gets 10 frames per second.
    struct Case {
        double seconds;
        int fps, frames;
    } cases[] = {{0.05, 10, 1}, {1.99, 10, 19}, {30.0, 10, 300}, {30.01, 6, 180}, {0, 10, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(gifFrameRate(c.seconds), c.fps) << c.seconds;
        EXPECT_EQ(gifFrameCount(c.seconds), c.frames) << c.seconds;
    }
    // At 6 frames per second a frame lasts 16.67 hundredths; a constant 17 would total 1020 over
    // 60 frames instead of 1000, so the delays must vary.
    for (int fps : {10, 6}) {
        int total = 0;
        for (int i = 0; i < 60; ++i)
            total += gifDelayCentis(i, fps);
        EXPECT_EQ(total, 60 * 100 / fps);
    }
    EXPECT_EQ(gifDelayCentis(0, 6), 17);
    EXPECT_EQ(fitWithin({1280, 800}, 720), QSize(720, 450));
    // A size that already fits is not enlarged.
    EXPECT_EQ(fitWithin({400, 300}, 720), QSize(400, 300));
}

} // namespace
} // namespace vistrel::record
