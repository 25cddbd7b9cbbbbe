// Automatic scrolling over pages it cannot follow to their end, and over a page whose end
// goes on moving a little: it ends by itself in a few seconds, with the page or with the
// reason on the screen, never at its two-minute limit.
#include "e2e/LongShotSupport.h"

#include "programs/AnimatedPage.h"

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

class LongShotAutoTest : public LongShotBase {
protected:
    // The page on the screen, a capture of all of it, automatic scrolling switched on; the
    // page's content rectangle.
    std::optional<QRect> startAutomaticOver(ScrollPage &page)
    {
        const std::optional<QRect> client = page.waitShown();
        if (!client || !startCapture(*client))
            return std::nullopt;
        const std::optional<VistrelApp::Control> autoButton =
            app.waitForControl(L(QStringLiteral("自动滚动")));
        if (!autoButton || !test::click(autoButton->rect.center()))
            return std::nullopt;
        return client;
    }

    // A toast of ours with this text comes up.
    bool toastShown(const QString &text)
    {
        return test::waitUntil([&] {
            for (const XWindow &w : app.windows()) {
                if (w.name == text)
                    return true;
            }
            return false;
        });
    }
};

} // namespace

// Automatic scrolling over content that repeats within the region (one block of a listing
// pasted again and again): the wheel cannot tell which repetition a frame shows, so the
// capture may not get on. It ends by itself, well before its two minutes, with the whole page
// or with automatic scrolling off and the reason over the region; what was joined stays,
// exact.
TEST_F(LongShotAutoTest, AutomaticScrollingOverARepeatingPageStopsSoonAndSaysWhy)
{
    coverScreensWithNoise();
    ScrollPage page(QPoint(80, 60), 400, 500, 4000, ScrollPage::Kind::Repeating);
    ASSERT_TRUE(startAutomaticOver(page));

    const QString stopped = L(QStringLiteral("自动滚动已停止：滚动后对不上已拼好的部分（内容重复或"
                                             "空白）。可以手动慢慢滚，或按回车完成"));
    QImage copied;
    bool told = false;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            told = app.labelText(QStringLiteral("longshot.fail.text")) == stopped;
            copied = told ? QImage() : test::clipboardPng();
            return told || !copied.isNull();
        },
        45000))
        << captureLog().join(QLatin1Char('\n')).toStdString();
    // It never walked back through the page looking for where it was.
    EXPECT_LE(countInLog(QStringLiteral("自动滚过头了")), 3)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    if (told) {
        // Automatic scrolling is off, the capture goes on, and Return gives what was joined.
        EXPECT_EQ(countInLog(QStringLiteral("自动滚动停下")), 1)
            << captureLog().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(test::key(QStringLiteral("Return")));
        copied = test::waitForClipboardPng({}, 20000);
        // The confirmation says that the image ends where stitching stopped.
        EXPECT_TRUE(toastShown(L(QStringLiteral("长截图已复制到剪贴板：图片只到拼接中断的地方"))));
    }
    ASSERT_FALSE(copied.isNull());
    const int reached = copied.height() - (kHeader + 500 + kFooter);
    EXPECT_GE(reached, 0);
    EXPECT_EQ(test::differingPixels(copied, page.expectedUpTo(reached)), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    if (!told) {
        EXPECT_EQ(copied.size(), page.whole().size());
    }
}

// A page whose end goes on moving a little (a spinner, a blinking caret): automatic
// scrolling takes the frames there, which only those parts tell apart, for the end of the
// page, and the capture ends by itself with the whole page.
TEST_F(LongShotAutoTest, AutomaticScrollingEndsAtAPageEndThatKeepsMovingALittle)
{
    coverScreensWithNoise();
    const int pageHeight = 1500;
    ScrollPage page(QPoint(80, 60), 400, 360, pageHeight, ScrollPage::Kind::Animated);
    ASSERT_TRUE(startAutomaticOver(page));

    QImage copied = test::waitForClipboardPng({}, 60000);
    ASSERT_FALSE(copied.isNull()) << captureLog().join(QLatin1Char('\n')).toStdString();
    QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    // Apart from what animates, the image is the page.
    for (QImage *image : {&copied, &expected}) {
        QPainter p(image);
        for (const QRect &r : {test::spinnerRect(pageHeight), test::caretRect(pageHeight)})
            p.fillRect(r.translated(0, kHeader), Qt::black);
    }
    EXPECT_EQ(test::differingPixels(copied, expected), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
}

// Text, a table of rows alike to the pixel, text: automatic scrolling cannot tell which row a
// frame shows in the table and stops there, saying so. Following its advice, single clicks by
// hand with the page resting after each get through: the pixels a click scrolls, learnt while
// automatic scrolling ran, single out each placement. The image is the whole page.
TEST_F(LongShotAutoTest, AfterAutomaticScrollingStopsInATableSingleClicksByHandCrossIt)
{
    constexpr int kView = 300, kPage = 1500;
    ScrollPage page(QPoint(80, 60), 400, kView, kPage, ScrollPage::Kind::Table);
    const std::optional<QRect> client = startAutomaticOver(page);
    ASSERT_TRUE(client);
    const QString stopped = L(QStringLiteral("自动滚动已停止：滚动后对不上已拼好的部分（内容重复或"
                                             "空白）。可以手动慢慢滚，或按回车完成"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return app.labelText(QStringLiteral("longshot.fail.text")) == stopped; }, 45000))
        << captureLog().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(test::moveTo(client->center()));

    // Single clicks, the page resting after each, until the page's end stops moving it.
    for (int i = 0; i < kPage / kPixelsPerClick; ++i) {
        const qsizetype frames = countInLog(QStringLiteral("帧 "));
        ASSERT_TRUE(test::waitUntil([&] { return countInLog(QStringLiteral("帧 ")) >= frames + 6; },
                                    20000));
        const qsizetype joined = countInLog(QStringLiteral(" 结果 appended("));
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("5")}));
        // Joined once the page rested, or the end of the page.
        if (!test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 appended(")) > joined; },
                             3000))
            break;
    }
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng({}, 20000);
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
    EXPECT_TRUE(toastShown(L(QStringLiteral("长截图已复制到剪贴板"))));
}
