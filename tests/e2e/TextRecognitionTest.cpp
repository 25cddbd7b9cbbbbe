// Text recognition and translation from a capture: the hotkey, a drag over text on screen,
// the window that shows what was read.
#include "e2e/E2eSupport.h"

#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "ocr/TextRecognition.h"
#include "platform/TesseractRecognizer.h"
#include "support/RenderedText.h"
#include "support/TestSupport.h"

#include <QPainter>

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

// Another program's window showing lines of text.
class TextWindow : public QWidget {
public:
    TextWindow(const QImage &picture, QPoint at)
        : QWidget(nullptr, test::overrideRedirect()), picture_(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(at, picture.size()));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

std::optional<XWindow> waitForWindowTitled(const VistrelApp &app, const QString &title)
{
    std::optional<XWindow> found;
    test::waitUntil(
        [&] {
            for (const XWindow &window : app.windows()) {
                if (!window.overrideRedirect && window.name == title) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        20000);
    return found;
}

QString readScreen(const QRect &rect)
{
    QString text;
    const Recognition read = TesseractRecognizer().recognize(
        test::screenAt(rect), {QStringLiteral("zh-Hans"), QStringLiteral("en-US")});
    for (const RecognizedLine &line : read.lines)
        text += line.text + QLatin1Char('\n');
    return text;
}

// Reads the window titled `title` where it stands now: the window manager may still move a
// window that has just been mapped.
QString readWindow(const VistrelApp &app, const QString &title)
{
    const std::optional<XWindow> window = waitForWindowTitled(app, title);
    return window ? readScreen(window->rect) : QString();
}

// Shows lines of text in another program's window below the middle of the left screen
// (where the windows that open do not cover it), opens the overlays with the hotkey and
// drags over the text; the rectangle dragged over.
class TextOnScreenTest : public E2eTest {
protected:
    QRect selectText(const QStringList &lines, const QString &hotkey)
    {
        const QImage picture = test::renderedText(lines, QStringLiteral("Noto Sans CJK SC"), 16);
        const QPoint at(40, 690);
        shown_ = std::make_unique<TextWindow>(picture, at);
        shown_->show();
        const QRect selection(at - QPoint(4, 4), picture.size() + QSize(8, 8));
        if (!test::waitUntilShown(picture, at) || !openOverlays(at - QPoint(20, 40), hotkey) ||
            !test::drag(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)))
            return {};
        return selection;
    }
    void hideText() { shown_->hide(); }

private:
    std::unique_ptr<TextWindow> shown_;
};

} // namespace

TEST_F(TextOnScreenTest, RecognizeHotkeyReadsTheSelectedTextIntoItsWindowAndTheClipboard)
{
    ASSERT_FALSE(
        selectText({QStringLiteral("Vistrel reads this line"), QStringLiteral("识别这一行文字")},
                   QStringLiteral("alt+o"))
            .isEmpty());

    const std::optional<XWindow> window = waitForWindowTitled(app, L(QStringLiteral("识别文字")));
    ASSERT_TRUE(window) << "no text-recognition window";
    ASSERT_TRUE(test::waitUntil(
        [] { return test::clipboardText().contains(QStringLiteral("识别这一行文字")); }, 30000))
        << test::clipboardText().toStdString();
    const QString copied = test::clipboardText();
    EXPECT_TRUE(copied.contains(QStringLiteral("reads this line"))) << copied.toStdString();
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 1) << copied.toStdString();

    // The window shows the lines and says it copied them.
    QString onScreen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            onScreen = readWindow(app, L(QStringLiteral("识别文字")));
            return onScreen.contains(QStringLiteral("识别这一行文字")) &&
                   onScreen.contains(QStringLiteral("reads this line"));
        },
        20000))
        << onScreen.toStdString();
}

TEST_F(TextOnScreenTest, TranslateButtonOfTheToolbarOpensTheTranslationWindowWithTheSelectedText)
{
    ASSERT_FALSE(selectText({QStringLiteral("The cat is black and the window is open.")},
                            QStringLiteral("alt+a"))
                     .isEmpty());
    const std::optional<VistrelApp::Control> button =
        app.waitForControl(L(QStringLiteral("截图翻译（本机离线翻译，免费）")));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->enabled);
    ASSERT_TRUE(test::click(button->rect.center()));

    const std::optional<XWindow> window = waitForWindowTitled(app, L(QStringLiteral("截图翻译")));
    ASSERT_TRUE(window) << "no translation window";
    ASSERT_TRUE(app.waitForOverlays(0));
    // The source shows the text.
    QString onScreen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            onScreen = readWindow(app, L(QStringLiteral("截图翻译")));
            return onScreen.contains(QStringLiteral("window is open"));
        },
        20000))
        << onScreen.toStdString();
}

TEST_F(TextOnScreenTest, PinnedTextIsRecognizedFromThePinsMenu)
{
    const QRect selection =
        selectText({QStringLiteral("Pinned words to read")}, QStringLiteral("alt+a"));
    ASSERT_FALSE(selection.isEmpty());
    const std::optional<VistrelApp::Control> pinButton =
        app.waitForControl(L(QStringLiteral("贴到屏幕")));
    ASSERT_TRUE(pinButton);
    ASSERT_TRUE(test::click(pinButton->rect.center()));
    ASSERT_TRUE(app.waitForOverlays(0));
    ASSERT_TRUE(waitForWindowTitled(app, QStringLiteral("Vistrel"))) << "no pin";
    // The text window would stay above the pin: only the pin shows the words now.
    hideText();

    // Its menu: copy, save, recognize text.
    const auto popups = [&] {
        const QList<XWindow> windows = visibleWindows();
        return std::count_if(windows.cbegin(), windows.cend(),
                             [](const XWindow &w) { return w.overrideRedirect; });
    };
    const auto before = popups();
    ASSERT_TRUE(test::moveTo(selection.center()));
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(test::waitUntil([&] { return popups() > before; })) << "no menu";
    ASSERT_TRUE(test::key(QStringLiteral("Down")));
    ASSERT_TRUE(test::key(QStringLiteral("Down")));
    ASSERT_TRUE(test::key(QStringLiteral("Down")));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));

    ASSERT_TRUE(waitForWindowTitled(app, L(QStringLiteral("识别文字"))))
        << "no text-recognition window";
    ASSERT_TRUE(test::waitUntil(
        [] { return test::clipboardText().contains(QStringLiteral("Pinned words to read")); },
        30000))
        << test::clipboardText().toStdString();
}

// Crops of the benchmark by their paths in the source tree, as 32-bit images.
std::vector<std::pair<QString, QImage>> benchmarkCrops(const QStringList &paths)
{
    std::vector<std::pair<QString, QImage>> crops;
    for (const QString &path : paths)
        crops.emplace_back(path,
                           QImage(test::sourcePath(path)).convertToFormat(QImage::Format_RGB32));
    return crops;
}

// A user selects crops of Traditional text on screen with the recognize hotkey, exactly around
// each: the window copies, line for line, what the benchmark reads from the same pixels
// (readText with the window's languages and the desktop's), the last line too.
class CropOnScreenTest : public E2eTest {
protected:
    void expectCopiedAsTheBenchmarkReads(const std::vector<std::pair<QString, QImage>> &crops)
    {
        const QPoint at(40, 40);
        QString copied;
        for (const auto &[name, image] : crops) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_FALSE(image.isNull());
            // A new window each time: it opens above the text windows that opened before.
            TextWindow shown(image, at);
            shown.show();
            ASSERT_TRUE(test::waitUntilShown(image, at));
            const QString before = copied;
            ASSERT_TRUE(openOverlays(at + QPoint(image.width() + 40, 20), QStringLiteral("alt+o")));
            ASSERT_TRUE(test::drag(at, at + QPoint(image.width(), image.height())));
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    copied = test::clipboardText();
                    return !copied.isEmpty() && copied != before;
                },
                60000));
            shown.hide();
            TesseractRecognizer benchmarks;
            const RecognizedText measured =
                readText(benchmarks, image, ocrLanguages(), AppLanguages::systemLanguages());
            ASSERT_FALSE(measured.failed());
            EXPECT_EQ(copied.split(QLatin1Char('\n')), measured.lines)
                << "copied:\n"
                << copied.toStdString() << "\nthe benchmark:\n"
                << measured.lines.join(QLatin1Char('\n')).toStdString();
        }
    }
};

// The crops of the benchmark (messages of real catalogues, drawn messages and tables), and a
// drawn list whose last line is short.
TEST_F(CropOnScreenTest, aTraditionalCropSelectedOnScreenReadsAsTheBenchmarkReadsIt)
{
    std::vector<std::pair<QString, QImage>> crops = benchmarkCrops({
        QStringLiteral("bench/data/ocr/tc-14px.png"),
        QStringLiteral("bench/data/ocr/tc-12px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-msgs-16px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-msgs-12px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-table-14px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-langs-13px.png"),
    });
    const QImage list = test::renderedText(
        {QStringLiteral("正在下載更新，請稍候"), QStringLiteral("已將選定的項目移到資源回收筒"),
         QStringLiteral("網路連線已中斷"), QStringLiteral("完成")},
        QStringLiteral("Noto Sans CJK TC"), 14);
    crops.emplace_back(QStringLiteral("a list whose last line is short"),
                       list.copy(0, 0, list.width(), list.height() - 8));
    expectCopiedAsTheBenchmarkReads(crops);
}

// The program on a desktop scaled by 2: its capture holds two pixels for each point, which the
// recognition read shrunk to its size in points (11 misread lines for 14).
class ScaledCropOnScreenTest : public CropOnScreenTest {
protected:
    void SetUp() override
    {
        app.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        CropOnScreenTest::SetUp();
    }
};

// Crops of even sizes at an even place: a selection in points takes their pixels exactly.
TEST_F(ScaledCropOnScreenTest, aCropSelectedOnAScaledScreenReadsAsTheBenchmarkReadsIt)
{
    expectCopiedAsTheBenchmarkReads(benchmarkCrops({
        QStringLiteral("bench/data/ocr/tc-14px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-msgs-16px.png"),
        QStringLiteral("bench/data/ocr-drawn/tc-table-14px.png"),
    }));
}
