#include "ocr/OCRWindow.h"
#include "ocr/TextRecognition.h"

#include "core/AppLanguage.h"
#include "core/HangWatchdog.h"
#include "core/Localization.h"
#include "platform/TesseractRecognizer.h"
#include "support/FakeRecognizer.h"
#include "support/OpenWindows.h"
#include "support/RenderedText.h"
#include "support/TestSupport.h"
#include "support/TickGaps.h"
#include "support/ToastText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

class OCRWindowTest : public ::testing::Test {
protected:
    void SetUp() override { TextRecognizer::setShared(std::make_shared<TesseractRecognizer>()); }
    void TearDown() override
    {
        for (OCRWindow *window : test::shownWindows<OCRWindow>())
            window->close();
        TextRecognizer::setShared(nullptr);
    }

    static bool waitForStatusChange(OCRWindow *window, int timeoutMs = 30000)
    {
        const QString recognizing = L(QStringLiteral("识别中…"));
        return test::waitUntil([&] { return window->status() != recognizing; }, timeoutMs);
    }
};

TEST_F(OCRWindowTest, threeLinesAreShownCopiedAndCounted)
{
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const QImage image =
        test::renderedText({QStringLiteral("Recognize text"), QStringLiteral("识别文字并复制"),
                            QStringLiteral("Save as PNG")},
                           QStringLiteral("Noto Sans CJK SC"), 15);
    OCRWindow *window = OCRWindow::recognize(image);
    EXPECT_EQ(window->status(), L(QStringLiteral("识别中…")));
    EXPECT_TRUE(test::shownWindows<OCRWindow>().contains(window));

    ASSERT_TRUE(waitForStatusChange(window));
    EXPECT_EQ(window->status(), LF(QStringLiteral("共 %@ 行，已自动复制"), {QStringLiteral("3")}));
    const QStringList lines = window->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << window->text().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Recognize")));
    EXPECT_EQ(lines[1], QStringLiteral("识别文字并复制"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("PNG")));
    EXPECT_EQ(QApplication::clipboard()->text(), window->text());
}

TEST_F(OCRWindowTest, anImageWithoutTextLeavesTheClipboardAlone)
{
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QImage blank(320, 200, QImage::Format_RGB32);
    blank.fill(QColor(240, 240, 240));
    OCRWindow *window = OCRWindow::recognize(blank);
    ASSERT_TRUE(waitForStatusChange(window));
    EXPECT_EQ(window->status(), L(QStringLiteral("没有识别到文字")));
    EXPECT_TRUE(window->text().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(OCRWindowTest, aFailureIsShownAndChangesNothing)
{
    Recognition failed;
    failed.error = QStringLiteral("eng.traineddata is missing");
    failed.failure = RecognitionFailure::missingLanguageData;
    failed.failedLanguage = QStringLiteral("eng");
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(failed));
    QApplication::clipboard()->setText(QStringLiteral("kept"));

    OCRWindow *window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(waitForStatusChange(window));
    EXPECT_EQ(window->status(),
              LF(QStringLiteral("识别失败：%@"),
                 {LF(QStringLiteral("缺少文字识别语言数据：%@"), {QStringLiteral("eng")})}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(OCRWindowTest, closingBeforeTheResultDropsIt)
{
    auto fake = std::make_shared<test::FakeRecognizer>(
        test::FakeRecognizer::lines({QStringLiteral("late")}), true);
    TextRecognizer::setShared(fake);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QPointer<OCRWindow> window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    OCRWindow *other = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    window->close();
    EXPECT_FALSE(test::shownWindows<OCRWindow>().contains(window.data()));
    ASSERT_TRUE(test::waitUntil([&] { return window.isNull(); }));
    fake->release();
    // The other window still gets its own result; the closed one copies nothing more.
    ASSERT_TRUE(waitForStatusChange(other));
    EXPECT_EQ(other->text(), QStringLiteral("late"));
}

// How many times longer the main thread may pause here than in a plain build. Under
// AddressSanitizer every allocation and memory access is checked, the engine's threads
// included, and on a machine busy with other tests pauses of about half a second were seen
// there (a few tens of milliseconds in a plain build).
int slowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

TEST_F(OCRWindowTest, aHugeImageIsReadWhileTheWindowStaysResponsive)
{
    // A capture of a wall of screens: 12000 × 4000 pixels with a line of text in a corner.
    QImage huge(12000, 4000, QImage::Format_RGB32);
    huge.fill(Qt::white);
    {
        QPainter painter(&huge);
        painter.drawImage(11000, 3800,
                          test::renderedText({QStringLiteral("Corner text")},
                                             QStringLiteral("Noto Sans CJK SC"), 40));
    }
    // The main thread goes on while the engine reads: timers fire, the window paints. The
    // longest gap between two ticks of a 20 ms timer, from before the window opens until the
    // text is shown, stays under what the program's hang watchdog calls a hang.
    test::TickGaps gaps(20);
    ASSERT_TRUE(test::waitUntil([&] { return gaps.ticking(); }));
    OCRWindow *window = OCRWindow::recognize(huge);
    // Reading 48 megapixels takes over half a minute on a busy two-core machine.
    ASSERT_TRUE(waitForStatusChange(window, 180000));
    gaps.stop();
    EXPECT_LT(gaps.longestMs(), HangWatchdog::Options().threshold.count() * slowdown());
    EXPECT_TRUE(window->text().contains(QStringLiteral("Corner"))) << window->text().toStdString();
}

TEST(OCRWindowMerge, joinsLinesIntoOneParagraph)
{
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"Hello\nworld", u"Hello world"},
        {u"你好\n世界", u"你好世界"},
        {u"R2\nD2", u"R2 D2"},
        {u"end.\nNext", u"end. Next"},
        {u"for this recognition.\nThe weather", u"for this recognition. The weather"},
        {u"in the park.\nPlease close", u"in the park. Please close"},
        {u"  foo  \n\n \t \n bar ", u"foo bar"},
        {u"café\nbar", u"café bar"},
        {u"Привет\nмир", u"Привет мир"},
        {u"설정을\n저장했습니다", u"설정을 저장했습니다"},
        {u"\n  \n\t\n", u""},
        {u"Open\n文件\nnow", u"Open文件now"},
        {u"运行给定命令，\n然后退出。", u"运行给定命令，然后退出。"},
        {u"ファイルを\n開いてください", u"ファイルを開いてください"},
        {u"版本 2.0\n（测试）", u"版本 2.0（测试）"},
        // Words a hyphen broke at a line's end are read whole; compounds keep theirs.
        {u"This program is use-\nful, but without any war-\nranty.",
         u"This program is useful, but without any warranty."},
        {u"a well-\nknown and user-\nfriendly tool", u"a well-known and user-friendly tool"},
        // Two paragraphs (an empty line between them) become one.
        {u"The first paragraph ends here.\n\nThe second one fol-\nlows.",
         u"The first paragraph ends here. The second one follows."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OCRWindow::mergedLines(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST_F(OCRWindowTest, mergeRewritesTheTextAndCopyAllCopiesTheEdits)
{
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(
        test::FakeRecognizer::lines({QStringLiteral("Hello"), QStringLiteral("world")})));
    OCRWindow *window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(waitForStatusChange(window));
    QApplication::clipboard()->setText(QStringLiteral("other"));
    window->mergeLines();
    EXPECT_EQ(window->text(), QStringLiteral("Hello world"));
    // Merging leaves the clipboard alone; copying takes the text as shown.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("other"));
    window->copyAll();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello world"));
}

// A licence shown by a real program, with a blank line between its paragraphs: the text
// keeps one empty line there, the count says how many lines were read, and merging still
// makes one paragraph of it all. VISTREL_SCREENSHOT_DIR keeps a picture of the window.
TEST_F(OCRWindowTest, aBlankLineBetweenParagraphsIsKept)
{
    const QImage page(qEnvironmentVariable("VISTREL_SOURCE_DIR") +
                      QStringLiteral("/tests/platform/data/zenity-licence-paragraphs.png"));
    ASSERT_FALSE(page.isNull());
    OCRWindow *window = OCRWindow::recognize(page);
    ASSERT_TRUE(waitForStatusChange(window, 60000));
    const QStringList lines = window->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 14) << window->text().toStdString();
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("outstanding shares")))
        << lines[6].toStdString();
    EXPECT_EQ(lines[7], QString());
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("\"You\""))) << lines[8].toStdString();
    EXPECT_EQ(lines[10], QString());
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("\"Source\""))) << lines[11].toStdString();
    EXPECT_EQ(window->status(), LF(QStringLiteral("共 %@ 行，已自动复制"), {QStringLiteral("12")}));
    EXPECT_EQ(QApplication::clipboard()->text(), window->text());
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty())
        window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/ocr-paragraphs.png"));
    window->mergeLines();
    EXPECT_FALSE(window->text().contains(QLatin1Char('\n'))) << window->text().toStdString();
}

// What the window shows and copies is what the benchmark measures: readText with the window's
// languages and the desktop's, the empty line between two paragraphs included, from the same
// pixels (a help listing with short options and a paragraph apart, a Traditional list whose
// last line is short).
TEST_F(OCRWindowTest, theWindowShowsAndCopiesWhatTheBenchmarkReads)
{
    const QStringList help{
        QStringLiteral("用法：ls [选项]... [文件]..."),
        QStringLiteral("列出给定文件的信息。"),
        QString(),
        QStringLiteral("  -a, --all       不隐藏任何以 . 开始的项目"),
        QStringLiteral("  -l              使用较长格式列出信息"),
        QStringLiteral("  -r, --reverse   逆序排列"),
    };
    const QStringList traditional{
        QStringLiteral("正在下載更新，請稍候"),
        QStringLiteral("已將選定的項目移到資源回收筒"),
        QStringLiteral("網路連線已中斷"),
        QStringLiteral("完成"),
    };
    const struct {
        const char *name;
        QImage image;
        qsizetype lines;
    } cases[] = {
        {"help", test::renderedText(help, QStringLiteral("Noto Sans CJK SC"), 15), help.size()},
        {"traditional", test::renderedText(traditional, QStringLiteral("Noto Sans CJK TC"), 14),
         traditional.size()},
    };
    for (const auto &c : cases) {
        TesseractRecognizer benchmarks;
        const RecognizedText measured =
            readText(benchmarks, c.image, ocrLanguages(), AppLanguages::systemLanguages());
        ASSERT_FALSE(measured.failed()) << c.name;
        EXPECT_EQ(measured.lines.size(), c.lines) << c.name << ":\n"
                                                  << measured.lines.join(u'\n').toStdString();
        OCRWindow *window = OCRWindow::recognize(c.image);
        ASSERT_TRUE(waitForStatusChange(window, 60000)) << c.name;
        EXPECT_EQ(window->text(), measured.lines.join(QLatin1Char('\n'))) << c.name;
        EXPECT_EQ(QApplication::clipboard()->text(), window->text()) << c.name;
        window->close();
    }
}

// After merging, the status no longer counts the lines that are gone, and says that the
// clipboard still holds them.
TEST_F(OCRWindowTest, mergingChangesTheStatusWithTheText)
{
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(test::FakeRecognizer::lines(
        {QStringLiteral("This program comes without any war-"), QStringLiteral("ranty."),
         QStringLiteral("Read the licence.")})));
    OCRWindow *window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(waitForStatusChange(window));
    EXPECT_EQ(window->status(), LF(QStringLiteral("共 %@ 行，已自动复制"), {QStringLiteral("3")}));
    window->mergeLines();
    EXPECT_EQ(window->text(),
              QStringLiteral("This program comes without any warranty. Read the licence."));
    EXPECT_EQ(window->status(), L(QStringLiteral("已合并成一段，尚未复制")));
}

// "复制全部" with nothing to copy keeps the clipboard and says why, instead of emptying it
// and reporting a copy.
TEST_F(OCRWindowTest, copyAllWithoutTextCopiesNothingAndSaysSo)
{
    TextRecognizer::setShared(
        std::make_shared<test::FakeRecognizer>(test::FakeRecognizer::lines({})));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    OCRWindow *window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(waitForStatusChange(window));
    ASSERT_EQ(window->status(), L(QStringLiteral("没有识别到文字")));
    Toast::dismiss();
    window->copyAll();
    ASSERT_TRUE(test::waitUntil([] { return !test::toastText().isEmpty(); }));
    EXPECT_EQ(test::toastText(), L(QStringLiteral("没有可复制的文字")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

// The new status and toast read whole in each language; VISTREL_SCREENSHOT_DIR keeps a
// picture of each.
TEST_F(OCRWindowTest, mergeAndCopyTextsFitInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        const QString name = AppLanguages::rawValue(language);
        SCOPED_TRACE(name.toStdString());
        AppLanguages::setCurrentForTesting(language);
        TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(
            test::FakeRecognizer::lines({QStringLiteral("It is use-"), QStringLiteral("ful.")})));
        OCRWindow *merged = OCRWindow::recognize(
            test::renderedText({QStringLiteral("It is use-"), QStringLiteral("ful.")},
                               QStringLiteral("Noto Sans"), 15));
        ASSERT_TRUE(waitForStatusChange(merged));
        merged->mergeLines();
        const QLabel *status = nullptr;
        for (const QLabel *label : merged->findChildren<QLabel *>()) {
            if (label->text() == merged->status())
                status = label;
        }
        ASSERT_NE(status, nullptr);
        EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
        if (!shots.isEmpty())
            merged->grab().save(QString::fromLocal8Bit(shots) +
                                QStringLiteral("/ocr-merged-%1.png").arg(name));
        merged->close();

        TextRecognizer::setShared(
            std::make_shared<test::FakeRecognizer>(test::FakeRecognizer::lines({})));
        OCRWindow *empty = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
        ASSERT_TRUE(waitForStatusChange(empty));
        Toast::dismiss();
        empty->copyAll();
        ASSERT_TRUE(test::waitUntil([] { return Toast::current() != nullptr; }));
        const QWidget *toast = Toast::current();
        EXPECT_EQ(toast->windowTitle(), L(QStringLiteral("没有可复制的文字")));
        if (!shots.isEmpty()) {
            empty->grab().save(QString::fromLocal8Bit(shots) +
                               QStringLiteral("/ocr-empty-%1.png").arg(name));
            const_cast<QWidget *>(toast)->grab().save(
                QString::fromLocal8Bit(shots) + QStringLiteral("/ocr-toast-%1.png").arg(name));
        }
        empty->close();
    }
    AppLanguages::setCurrentForTesting(std::nullopt);
}

// Return that no control takes presses the default button "复制全部", wherever the focus is
// in the window; in the text it stays a line break.
TEST_F(OCRWindowTest, returnOutsideTheTextPressesCopyAll)
{
    TextRecognizer::setShared(std::make_shared<test::FakeRecognizer>(
        test::FakeRecognizer::lines({QStringLiteral("Hello"), QStringLiteral("world")})));
    OCRWindow *window = OCRWindow::recognize(QImage(10, 10, QImage::Format_RGB32));
    ASSERT_TRUE(waitForStatusChange(window));
    QPushButton *merge = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == L(QStringLiteral("合并成一段")))
            merge = button;
    }
    ASSERT_NE(merge, nullptr);

    QApplication::clipboard()->setText(QStringLiteral("other"));
    merge->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(merge, &press);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello\nworld"));
    EXPECT_EQ(window->text(), QStringLiteral("Hello\nworld"));

    QApplication::clipboard()->setText(QStringLiteral("other"));
    auto *text = window->findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QKeyEvent inText(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(text, &inText);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("other"));
    EXPECT_EQ(window->text(), QStringLiteral("Hello\nworld\n"));
}

} // namespace
} // namespace vistrel
