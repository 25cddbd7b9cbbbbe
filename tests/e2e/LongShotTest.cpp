// The scrolling capture as a user runs it: Alt+L, a region over a scrolling page, then
// automatic scrolling, the wheel by hand, Return or Escape.
#include "e2e/LongShotSupport.h"

#include "platform/HotKeyCenter.h"

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

class LongShotTest : public LongShotBase {
protected:
    // The walk over a listing that several tests share (below).

    void burstsOverAListing(int clicks, bool mayBreak, bool learnFirst = true);

    static constexpr quint32 escape = 0xff1b, enter = 0xff0d; // X keysyms

    // Whether this test process can take the key system-wide (nobody else holds it).
    static bool keyIsFree(quint32 keysym)
    {
        HotKeyCenter &keys = HotKeyCenter::shared();
        const std::optional<quint32> id = keys.registerKey(KeyCombo{keysym, {}}, [] {});
        if (id)
            keys.unregister(*id);
        return id.has_value();
    }
};

// With every frame of a capture kept beside its log, to look at the pixels of each.
class LongShotFramesTest : public LongShotTest {
protected:
    LongShotFramesTest() { app.setPref(QStringLiteral("debugFrames"), true); }

    // The first frame of the last capture is `part` of the page as it stood unscrolled.
    void expectFirstFrameShowsThePageAlone(const QImage &page, const QRect &part) const
    {
        const QList<QImage> taken = frames();
        ASSERT_FALSE(taken.isEmpty());
        const QImage expected = page.copy(part);
        ASSERT_EQ(taken.first().size(), expected.size())
            << captureLog().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(test::differingPixels(taken.first(), expected), 0)
            << captureLog().join(QLatin1Char('\n')).toStdString();
    }

    // The frames of the running (or last) capture, in order, once all that the log
    // counts have been written.
    QList<QImage> frames() const
    {
        const QDir dir = QFileInfo(capturePath()).dir();
        QList<QImage> images;
        test::waitUntil([&] {
            const qsizetype expected = countInLog(QStringLiteral("帧 "));
            images.clear();
            for (const QString &name :
                 dir.entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name)) {
                const QImage image(dir.filePath(name));
                if (image.isNull())
                    return false; // still being written
                images.append(image.convertToFormat(QImage::Format_RGB32));
            }
            return images.size() == expected;
        });
        return images;
    }
};

// Where a row of a frame has 16 pixels alike in a row: the pages here are noise in blocks
// of 4 pixels, where that never happens, and every window of ours has flat parts.
std::optional<QPoint> flatRun(const QImage &frame)
{
    constexpr int kRun = 16;
    for (int y = 0; y < frame.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        int run = 1;
        for (int x = 1; x < frame.width(); ++x) {
            run = row[x] == row[x - 1] ? run + 1 : 1;
            if (run == kRun)
                return QPoint(x - kRun + 1, y);
        }
    }
    return std::nullopt;
}

} // namespace

TEST_F(LongShotTest, AutomaticScrollingCopiesTheWholePageWithHeaderAndFooterOnce)
{
    coverScreensWithNoise();
    ScrollPage page(QPoint(80, 60), 400, 360, 1500);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));

    const std::optional<VistrelApp::Control> autoButton =
        app.waitForControl(L(QStringLiteral("自动滚动")));
    ASSERT_TRUE(autoButton);
    // The toolbar stands outside the region.
    EXPECT_FALSE(autoButton->rect.intersects(*client));
    ASSERT_TRUE(test::click(autoButton->rect.center()));

    // The end of the page ends the capture by itself: the image on the clipboard is exactly
    // the page, its header and footer once, nothing of our own windows in it.
    const QImage copied = test::waitForClipboardPng({}, 90000);
    ASSERT_FALSE(copied.isNull()) << captureLog().join(QLatin1Char('\n')).toStdString();
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);

    // The result window names the size; the keys are free again.
    const QString title =
        LF(QStringLiteral("长截图 %@ × %@"),
           {QString::number(expected.width()), QString::number(expected.height())});
    EXPECT_TRUE(test::waitUntil([&] {
        for (const XWindow &w : app.windows())
            if (w.name == title)
                return true;
        return false;
    }));
    EXPECT_TRUE(keyIsFree(escape));
    EXPECT_TRUE(keyIsFree(enter));
}

TEST_F(LongShotTest, WheelByHandIsFollowedWarnedWhenItGoesBackAndReturnFinishes)
{
    ScrollPage page(QPoint(80, 60), 400, 360, 3000);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    ASSERT_TRUE(test::moveTo(client->center()));

    const int clicks = 5;
    for (int i = 1; i <= clicks; ++i) {
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("5")}));
        ASSERT_TRUE(test::waitUntil(
            [&] { return countInLog(QStringLiteral(" 结果 appended(")) == i; }, 20000))
            << captureLog().join(QLatin1Char('\n')).toStdString();
    }
    // The wheel monitor saw the clicks, going to another program.
    EXPECT_GE(countInLog(QStringLiteral("滚轮 dy 1 ")), clicks);
    EXPECT_GE(countInLog(QStringLiteral("去了 别的程序")), clicks);

    // A click back up: the box over the region asks to scroll on, and stays out of the frames.
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    ASSERT_TRUE(
        test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 backward")) >= 1; }, 20000));
    // (It stands until the next frame finds the page still.)
    const std::string backText =
        L(QStringLiteral("页面往回翻了，请继续往下翻，接着往后截")).toStdString();
    std::string shown;
    EXPECT_TRUE(test::waitUntil([&] {
        shown =
            app.labelText(QStringLiteral("longshot.fail.text")).value_or(QString()).toStdString();
        return shown == backText;
    })) << shown;
    // On down past where it was: stitching goes on and the box goes.
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                               QStringLiteral("2"), QStringLiteral("5")}));
    ASSERT_TRUE(test::waitUntil(
        [&] { return countInLog(QStringLiteral(" 结果 appended(")) == clicks + 1; }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return !app.widgetRect(QStringLiteral("longshot.fail")); }));

    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng({}, 20000);
    const QImage expected = page.expectedUpTo((clicks + 1) * kPixelsPerClick);
    ASSERT_EQ(copied.size(), expected.size());
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
}

// Short sparse lines beside a side panel that stands still, the region over both, turned by
// pairs of wheel clicks a second apart: the few rows that moved decide, and every line
// follows the one before it in the image.
TEST_F(LongShotTest, SparseLinesBesideAStillPanelFollowOneAnotherInTheImage)
{
    constexpr int kWidth = 480, kView = 400;
    constexpr int kPanel = ScrollPage::kSidePanel;
    ScrollPage page(QPoint(80, 60), kWidth, kView, 3000, ScrollPage::Kind::Panel);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    ASSERT_TRUE(test::moveTo(client->center()));

    const int pairs = 8;
    for (int i = 0; i < pairs; ++i) {
        const qsizetype frames = countInLog(QStringLiteral("帧 "));
        ASSERT_TRUE(
            test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                           QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("5")}));
        // About a second of the page at rest, the capture grabbing frames meanwhile.
        ASSERT_TRUE(test::waitUntil([&] { return countInLog(QStringLiteral("帧 ")) >= frames + 8; },
                                    20000));
    }
    // Never taken for a page that stood still, never left unplaced.
    EXPECT_EQ(countInLog(QStringLiteral("内容没滚")), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countInLog(QStringLiteral(" 结果 noMatch")), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng({}, 20000);
    ASSERT_FALSE(copied.isNull());
    const int scrolled = 2 * pairs * kPixelsPerClick;
    ASSERT_EQ(copied.size(), QSize(kWidth, kView + scrolled))
        << captureLog().join(QLatin1Char('\n')).toStdString();
    // The lines' column of the image is the page, line after line.
    const QImage lines = page.whole();
    EXPECT_EQ(test::differingPixels(copied.copy(kPanel, 0, kWidth - kPanel, copied.height()),
                                    lines.copy(0, 0, kWidth - kPanel, copied.height())),
              0);
}

// A table of rows alike to the pixel (15 pixels each, so that shifts a row apart fit within
// what a click of 69 pixels may have moved a smoothly scrolling page) between noise, crossed by
// single clicks with the page resting after each: a click that scrolled by itself says how far
// within a few pixels, which singles out the placement, and the whole page comes out.
TEST_F(LongShotTest, ATableOfIdenticalRowsIsCrossedBySingleClicks)
{
    constexpr int kView = 300, kPage = 1500;
    ScrollPage page(QPoint(80, 60), 400, kView, kPage, ScrollPage::Kind::Table);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    ASSERT_TRUE(test::moveTo(client->center()));

    const int clicks = (kPage - kView + kPixelsPerClick - 1) / kPixelsPerClick;
    for (int i = 1; i <= clicks; ++i) {
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("5")}));
        ASSERT_TRUE(test::waitUntil(
            [&] { return countInLog(QStringLiteral(" 结果 appended(")) == i; }, 20000))
            << "click " << i << "\n"
            << captureLog().join(QLatin1Char('\n')).toStdString();
        // The page rests (the capture goes on grabbing frames).
        const qsizetype frames = countInLog(QStringLiteral("帧 "));
        ASSERT_TRUE(test::waitUntil([&] { return countInLog(QStringLiteral("帧 ")) >= frames + 6; },
                                    20000));
    }
    // Never the box that says that stitching failed.
    EXPECT_FALSE(app.widgetRect(QStringLiteral("longshot.fail")));

    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng({}, 20000);
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
}

TEST_F(LongShotTest, EscapeInAnotherWindowCancelsAndReleasesBothKeys)
{
    coverScreensWithNoise();
    ScrollPage page(QPoint(700, 100), 300, 200, 600);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ClipboardTextOwner owner("kept text");
    ASSERT_TRUE(startCapture(QRect(100, 100, 300, 200)));
    // While the capture runs, Escape and Return belong to it.
    EXPECT_FALSE(keyIsFree(escape));
    EXPECT_FALSE(keyIsFree(enter));

    // Another program has the keyboard.
    ASSERT_TRUE(test::click(client->center()));
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitUntilNoWindows());
    EXPECT_TRUE(test::waitUntil([] { return keyIsFree(escape) && keyIsFree(enter); }));
    EXPECT_TRUE(owner.owns()) << "a cancelled capture copies nothing";

    // The status menu offers it with its hotkey.
    bool inMenu = false;
    for (const VistrelApp::MenuItem &item : app.menu())
        inMenu |= item.id == QLatin1String("long") && item.visible && item.title.endsWith(u"Alt+L");
    EXPECT_TRUE(inMenu);

    // A new capture can start at once; quitting during it ends the program with status 0,
    // after the capture let go of its two keys itself (once the program is gone the X
    // server frees them anyway, so looking at the keys then would prove nothing).
    ASSERT_TRUE(startCapture(QRect(100, 100, 300, 200)));
    EXPECT_EQ(countInLog(QStringLiteral("结束，放开快捷键")), 0);
    EXPECT_TRUE(app.stop());
    EXPECT_EQ(countInLog(QStringLiteral("结束，放开快捷键 2 个")), 1)
        << captureLog().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LongShotTest, HorizontalAutomaticCaptureGivesThePageAsItLooks)
{
    ScrollPage page(QPoint(60, 80), 240, 420, 1300, ScrollPage::Kind::Sideways);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    const std::optional<QRect> horizontal =
        app.waitForWidget(QStringLiteral("longshot.horizontal"));
    ASSERT_TRUE(horizontal);
    ASSERT_TRUE(test::click(horizontal->center()));
    const std::optional<VistrelApp::Control> autoButton =
        app.waitForControl(L(QStringLiteral("自动滚动")));
    ASSERT_TRUE(autoButton);
    ASSERT_TRUE(test::click(autoButton->rect.center()));

    const QImage copied = test::waitForClipboardPng({}, 90000);
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
}

TEST_F(LongShotTest, ARegionAsTallAsTheScreenScrollsThePageNotOurToolbar)
{
    coverScreensWithNoise();
    // A page as tall as the screen (a drag reaches the last row but one) at the right edge
    // of the left screen: no room above or below for the toolbar, none on either side for
    // the preview, so both stand inside the region.
    const int height = 799;
    ScrollPage page(QPoint(139, 0), 1140, height - kHeader - kFooter, 1500);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->height(), height);
    ASSERT_EQ(client->right(), 1278);
    ASSERT_TRUE(startCapture(*client));
    const std::optional<QRect> toolbar = app.waitForWidget(QStringLiteral("longshot.toolbar"));
    const std::optional<QRect> preview = app.waitForWidget(QStringLiteral("longshot.preview"));
    ASSERT_TRUE(toolbar && preview);
    ASSERT_TRUE(client->contains(*toolbar)) << "the layout this test is about";
    ASSERT_TRUE(client->contains(*preview));
    EXPECT_FALSE(preview->intersects(*toolbar)) << "the preview covers the toolbar";

    // Clicks on the toolbar stay ours, also while it is off the screen for a grab.
    const QPoint onToolbar(toolbar->left() + 6, toolbar->center().y());
    ASSERT_TRUE(
        test::xdotool({QStringLiteral("mousemove"), QString::number(onToolbar.x()),
                       QString::number(onToolbar.y()), QStringLiteral("click"),
                       QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("--delay"),
                       QStringLiteral("37"), QStringLiteral("1")}));
    // A click on the page itself, after them: once it arrives, any of those would have.
    const QPoint onPage(client->left() + 20, client->top() + 10);
    ASSERT_TRUE(test::click(onPage));
    ASSERT_TRUE(test::waitUntil([&] { return page.presses().contains(onPage); }));
    EXPECT_EQ(page.presses().size(), 1) << "a click on the toolbar reached the page";
    // Off the toolbar the frames come again.
    const qsizetype frames = countInLog(QStringLiteral(" 结果 "));
    ASSERT_TRUE(test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 ")) > frames; }));

    // Automatic scrolling, started from the button inside the region: the wheel turns in
    // the page, never on our toolbar, and the capture runs to the end of the page.
    const std::optional<VistrelApp::Control> autoButton =
        app.waitForControl(L(QStringLiteral("自动滚动")));
    ASSERT_TRUE(autoButton);
    // Over the button the capture stands still, so the button stays on the screen for the
    // click.
    const qsizetype paused = countInLog(QStringLiteral("鼠标停在自己的窗口上，暂停截图"));
    ASSERT_TRUE(test::moveTo(autoButton->rect.center()));
    ASSERT_TRUE(test::waitUntil([&] {
        return countInLog(QStringLiteral("鼠标停在自己的窗口上，暂停截图")) == paused + 1;
    }));
    ASSERT_TRUE(test::click(autoButton->rect.center()));
    const QImage copied = test::waitForClipboardPng({}, 90000);
    ASSERT_FALSE(copied.isNull()) << captureLog().join(QLatin1Char('\n')).toStdString();
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
    EXPECT_EQ(countInLog(QStringLiteral("去了 Vistrel 自己的窗口")), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(countInLog(QStringLiteral("去了 别的程序")), 1);
}

TEST_F(LongShotTest, TheLogPlacesTheScreenOfTheRegionWhereItStands)
{
    coverScreensWithNoise();
    // On the right-hand screen: 220 points in, 100 down from its top (500 up from its
    // bottom).
    ASSERT_TRUE(startCapture(QRect(1500, 100, 300, 200)));
    const QStringList lines = captureLog();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first().toStdString(), "开始 区域 (220.0, 500.0, 300.0, 200.0) 屏幕 (1280.0, "
                                           "0.0, 1280.0, 800.0) 缩放 1.0");
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitUntilNoWindows());
}

// A listing whose lines repeat their words every 16 lines (304 rows), only their numbers
// differ, in a window that shows 300 rows of it, scrolled by single clicks until the capture
// knows how far a click goes (where `learnFirst`), then by three quick bursts of `clicks`.
// The image must be the top of the page, every line once and in order: all of what scrolled
// by, or, where the capture said over the region that it broke (only where `mayBreak`), what
// came before; the capture never starts again from a later screen.
void LongShotTest::burstsOverAListing(int clicks, bool mayBreak, bool learnFirst)
{
    ScrollPage page(QPoint(80, 60), 400, 300, 4000, ScrollPage::Kind::Listing);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    ASSERT_TRUE(test::moveTo(client->center()));

    // Single clicks, the page resting after each, until the capture has learnt how far a
    // click goes.
    const QString learnt = QStringLiteral("滚轮一格滚动 %1 像素").arg(kPixelsPerClick);
    int single = 0;
    while (learnFirst && countInLog(learnt) == 0) {
        ASSERT_LT(single, 6) << captureLog().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("5")}));
        ++single;
        ASSERT_TRUE(test::waitUntil(
            [&] { return countInLog(QStringLiteral(" 结果 appended(")) == single; }, 20000))
            << captureLog().join(QLatin1Char('\n')).toStdString();
        // The page rests for a while (the capture goes on grabbing frames).
        const qsizetype frames = countInLog(QStringLiteral("帧 "));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return countInLog(learnt) > 0 || countInLog(QStringLiteral("帧 ")) >= frames + 8;
            },
            20000));
    }

    const int bursts = 3;
    for (int b = 0; b < bursts; ++b) {
        const qsizetype frames = countInLog(QStringLiteral("帧 "));
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                                   QString::number(clicks), QStringLiteral("--delay"),
                                   QStringLiteral("1"), QStringLiteral("5")}));
        // A few frames of the page after the burst.
        ASSERT_TRUE(test::waitUntil([&] { return countInLog(QStringLiteral("帧 ")) >= frames + 3; },
                                    20000));
    }
    const int scrolled = (single + clicks * bursts) * kPixelsPerClick;

    EXPECT_EQ(countInLog(QStringLiteral("还没开始拼，页面自己变了")), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    // Where a frame could not be placed, the capture says so over the region.
    const bool broke = countInLog(QStringLiteral(" 结果 noMatch")) > 0;
    EXPECT_TRUE(!broke || mayBreak) << captureLog().join(QLatin1Char('\n')).toStdString();
    if (broke) {
        const std::string failText =
            L(QStringLiteral("拼接失败，请回到中断处缓慢滚动屏幕")).toStdString();
        std::string shown;
        EXPECT_TRUE(test::waitUntil([&] {
            shown = app.labelText(QStringLiteral("longshot.fail.text"))
                        .value_or(QString())
                        .toStdString();
            return shown == failText;
        })) << shown;
    }

    // The image is the top of the page, every line once and in order: all of what
    // scrolled by, or, where the capture said it broke, what came before.
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const QImage copied = test::waitForClipboardPng({}, 20000);
    ASSERT_FALSE(copied.isNull());
    const int reached = copied.height() - (kHeader + 300 + kFooter);
    EXPECT_EQ(test::differingPixels(copied, page.expectedUpTo(reached)), 0)
        << captureLog().join(QLatin1Char('\n')).toStdString();
    if (!broke)
        EXPECT_EQ(reached, scrolled) << captureLog().join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_LT(reached, scrolled);
    EXPECT_GE(reached, single * kPixelsPerClick);
}

TEST_F(LongShotTest, WheelBurstsThatLeaveRowsToCompareOverARepeatingListingGiveTheExactPage)
{
    burstsOverAListing(3, false); // 207 rows a burst
}

TEST_F(LongShotTest, WheelBurstsPastTheRegionOverARepeatingListingGiveTheExactPageOrSayWhereItBroke)
{
    burstsOverAListing(5, true); // 345 rows a burst, more than the region is high
}

// The same listing, turned in bursts that outrun the region from the first frame on, before
// the capture could learn how far a click goes: what the wheel moved cannot be placed, so the
// capture keeps the screen it started from and says over the region that it broke; never a
// new start from a later screen, never a join at a guess.
TEST_F(LongShotTest, WheelBurstsFromTheFirstFrameOverARepeatingListingKeepTheStartAndSaySo)
{
    burstsOverAListing(5, true, false);
}

TEST_F(LongShotFramesTest, OurWindowsInsideTheRegionReachNoFrameOfAPageSlowToRepaint)
{
    coverScreensWithNoise();
    // As tall as the screen, so the toolbar and the preview stand inside the region; the
    // page answers each exposure 150 ms late, as a busy browser does while it scrolls.
    const int height = 799;
    ScrollPage page(QPoint(139, 0), 1140, height - kHeader - kFooter, 4000, ScrollPage::Kind::Noise,
                    150);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    ASSERT_TRUE(startCapture(*client));
    const std::optional<QRect> toolbar = app.waitForWidget(QStringLiteral("longshot.toolbar"));
    const std::optional<QRect> preview = app.waitForWidget(QStringLiteral("longshot.preview"));
    ASSERT_TRUE(toolbar && preview);
    ASSERT_TRUE(client->contains(*toolbar)) << "the layout this test is about";
    ASSERT_TRUE(client->contains(*preview));

    const std::optional<VistrelApp::Control> autoButton =
        app.waitForControl(L(QStringLiteral("自动滚动")));
    ASSERT_TRUE(autoButton);
    const qsizetype paused = countInLog(QStringLiteral("鼠标停在自己的窗口上，暂停截图"));
    ASSERT_TRUE(test::moveTo(autoButton->rect.center()));
    ASSERT_TRUE(test::waitUntil([&] {
        return countInLog(QStringLiteral("鼠标停在自己的窗口上，暂停截图")) == paused + 1;
    }));
    ASSERT_TRUE(test::click(autoButton->rect.center()));
    const QImage copied = test::waitForClipboardPng({}, 120000);
    ASSERT_FALSE(copied.isNull()) << captureLog().join(QLatin1Char('\n')).toStdString();

    // Every frame is the page alone, the first included.
    const QList<QImage> taken = frames();
    EXPECT_GE(taken.size(), 10) << "many steps";
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const std::optional<QPoint> flat = flatRun(taken[i]);
        EXPECT_FALSE(flat) << "frame " << i + 1 << " shows a window of ours at "
                           << (flat ? flat->x() : 0) << "," << (flat ? flat->y() : 0);
    }
    const QImage expected = page.whole();
    ASSERT_EQ(copied.size(), expected.size()) << captureLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(test::differingPixels(copied, expected), 0);
}

TEST_F(LongShotFramesTest, AResultWindowWhereTheDragEndsStepsAsideAndTheFirstFrameComesAtOnce)
{
    coverScreensWithNoise();
    const int height = 799;
    ScrollPage page(QPoint(139, 0), 1140, height - kHeader - kFooter, 3000);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);

    // An earlier capture leaves its result window over the page.
    ASSERT_TRUE(startCapture(QRect(client->topLeft() + QPoint(600, 100), QSize(300, 200))));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));
    const std::optional<XWindow> result = waitForWindow(
        app, LF(QStringLiteral("长截图 %@ × %@"), {QStringLiteral("300"), QStringLiteral("200")}));
    ASSERT_TRUE(result);
    ASSERT_TRUE(client->contains(result->rect));
    // (Its frames all written, so that none lands among the next capture's; its log gone,
    // so that only the next capture's answers.)
    ASSERT_FALSE(frames().isEmpty());
    ASSERT_TRUE(QFile::remove(capturePath()));

    // A new capture whose drag ends over that window: the first frame comes without the
    // pointer moving, and it is the page alone.
    const QPoint from = client->topLeft() + QPoint(30, 30);
    const QPoint to = result->rect.center();
    const QRect region(from, QSize(to.x() - from.x(), to.y() - from.y()));
    ASSERT_TRUE(openOverlays(from, QStringLiteral("alt+l")));
    ASSERT_TRUE(test::drag(from, to));
    ASSERT_TRUE(
        test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 first ")) == 1; }, 20000))
        << captureLog().join(QLatin1Char('\n')).toStdString();
    // The window is off the screen while the capture runs and back once it ends.
    EXPECT_FALSE(windowTitled(app, result->name).has_value())
        << captureLog().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    EXPECT_TRUE(test::waitUntil([&] { return windowTitled(app, result->name).has_value(); }));

    expectFirstFrameShowsThePageAlone(page.whole(), region.translated(-client->topLeft()));
}

// Chosen from the capture bar (Alt+A, a drag, More, Scrolling Capture), the capture begins
// while the overlay, with the selection's handles around the region, is just leaving the
// screen; on a page that draws again what it uncovered late, the first frame still shows the
// page alone.
TEST_F(LongShotFramesTest, FromTheCaptureBarTheFirstFrameWaitsUntilTheOverlayIsGone)
{
    coverScreensWithNoise();
    ScrollPage page(QPoint(139, 0), 1140, 799 - kHeader - kFooter, 3000, ScrollPage::Kind::Noise,
                    150);
    const std::optional<QRect> client = page.waitShown();
    ASSERT_TRUE(client);
    // Room below the region for the bar and its menu: only the handles stand over it.
    const QRect region(client->topLeft() + QPoint(200, 60), QSize(600, 300));
    ASSERT_TRUE(openOverlays(region.topLeft()));
    ASSERT_TRUE(
        test::drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height())));
    const std::optional<VistrelApp::Control> more =
        app.waitForControl(L(QStringLiteral("更多：长截图、录屏、带壳截图")));
    ASSERT_TRUE(more);
    ASSERT_FALSE(more->rect.intersects(region)) << "the layout this test is about";
    ASSERT_TRUE(test::click(more->rect.center()));
    // The menu's first item.
    ASSERT_TRUE(app.waitForWidget(QStringLiteral("overlay.more")));
    ASSERT_TRUE(test::key(QStringLiteral("Down")) && test::key(QStringLiteral("Return")));
    ASSERT_TRUE(
        test::waitUntil([&] { return countInLog(QStringLiteral(" 结果 first ")) == 1; }, 20000))
        << captureLog().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));

    expectFirstFrameShowsThePageAlone(page.whole(), region.translated(-client->topLeft()));
}
