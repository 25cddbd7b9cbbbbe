/*
 * Drives the whole layer split through its window: the analysis on a worker thread, the request to
 * the AI service, the joined background and the list of layers. A local HTTP server plays the
 * service and records what was sent, so a test can check the request as well as the window's final
 * state. Splits run asynchronously, so tests wait for a condition before they look at results. To
 * close a window in the middle of the work, a test stops the analysis at a gate or has the server
 * hold its reply.
 */
#include "LayerTestSupport.h"

#include "ai/AINetwork.h"
#include "core/WorkPool.h"
#include "layers/AILayerWindow.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerRow.h"
#include "layers/LayerSplit.h"
#include "output/HandOffs.h"
#include "platform/OpenCvForegroundSegmenter.h"
#include "support/OpenWindows.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Puts the parts at candidates[0].content.parts, the place where a Gemini reply carries its
// content.
TestHttpServer::Reply geminiAnswer(const QJsonArray &parts)
{
    return TestHttpServer::json(toJson(QJsonObject{
        {"candidates", QJsonArray{QJsonObject{{"content", QJsonObject{{"parts", parts}}}}}}}));
}

// A Gemini service on 127.0.0.1: image edits answer with a plain background of the chosen
// size; text requests (the design-element locator) with the chosen reply text.
class FakeGemini {
public:
    // The handler reads the fields anew at each request, so a test may change replySize,
    // locatorText or hold between two splits. It captures this, so the object has to stay where it
    // was created.
    FakeGemini()
    {
        server.setHandler([this](const TestHttpServer::Request &request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QJsonArray parts = body["contents"].toArray()[0].toObject()["parts"].toArray();
            // The requested response modalities tell the two kinds of request apart: exactly TEXT
            // is the locator, and everything else is treated as an image edit.
            const bool textOnly =
                body["generationConfig"].toObject()["responseModalities"].toArray() ==
                QJsonArray{"TEXT"};
            if (textOnly)
                return geminiAnswer(QJsonArray{QJsonObject{{"text", locatorText}}});
            // Recorded after the locator case has returned, so prompt and guide belong to the
            // latest image edit. The text is expected in the first part and the guide in the
            // second.
            prompt = parts[0].toObject()["text"].toString();
            guide = QImage::fromData(QByteArray::fromBase64(
                parts[1].toObject()["inlineData"].toObject()["data"].toString().toLatin1()));
            // The request is recorded before it is held, so a test can both inspect it and act
            // while the reply is pending.
            if (hold)
                return TestHttpServer::Reply{200, {}, {}, true};
            QImage background(replySize, QImage::Format_RGB32);
            background.fill(QColor(250, 250, 250));
            return geminiAnswer(QJsonArray{QJsonObject{
                {"inlineData",
                 QJsonObject{{"mimeType", "image/png"},
                             {"data", QString::fromLatin1(png(background).toBase64())}}}}});
        });
    }

    AIClient::Configuration config(AIProvider provider = AIProvider::gemini) const
    {
        return {provider, QStringLiteral("test-key"), server.base(), QStringLiteral("model-x")};
    }

    TestHttpServer server;
    // 4:3, the aspect of the 2048 × 1536 working image. The 1400 × 800 scene accepts it as well,
    // with ln(1.75 / 1.333) ≈ 0.27.
    QSize replySize{1024, 768};
    QString locatorText;
    bool hold = false;
    QString prompt;
    QImage guide;
};

// Runs the split and waits until it ended; the window stays open.
AILayerWindow *runSplit(const QImage &image, const AIClient::Configuration &config,
                        SplitMode mode = SplitMode::foreground,
                        const LayerServices &services = builtInServices())
{
    AILayerWindow *window = AILayerWindow::start(image, config, mode, services);
    // Success and failure both end the run, so callers look at canvas() or message() next. A
    // timeout is recorded as a test failure, but the window is returned all the same.
    EXPECT_TRUE(waitUntil([&] { return !window->isRunning(); }, 30000));
    return window;
}

// The built-in segmenter behind a gate: segment() waits until the test opens it.
class GatedSegmenter : public ForegroundSegmenter {
public:
    // Called on a worker thread during the analysis. The started flag is set before the wait, so
    // the test knows that the analysis is under way. The predicate covers an open() that comes
    // before the wait; without it that signal would be missed and the wait could last forever.
    ForegroundInstances segment(const QImage &image) const override
    {
        started = true;
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        return OpenCvForegroundSegmenter().segment(image);
    }
    void open()
    {
        // open_ changes under the mutex that the waiting thread holds while checking it, so the
        // signal cannot fall between that check and the sleep. The gate stays open afterwards.
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Mutable because segment() is const, and atomic because the test's thread reads it while the
    // worker writes it.
    mutable std::atomic<bool> started = false;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

class LayerPipeline : public ::testing::Test {
protected:
    // A window left open would be counted by the next test, and some tests expect exactly one
    // window or none.
    void TearDown() override
    {
        for (AILayerWindow *window : test::shownWindows<AILayerWindow>())
            window->close();
        waitUntil([] { return test::shownWindows<AILayerWindow>().isEmpty(); });
    }
};

} // namespace

TEST_F(LayerPipeline, LargeInputSendsAWorkingSizeGuideWithTheRepairPrompt)
{
    FakeGemini gemini;
    const ShapeScene scene = shapeScene({4096, 3072}, 3);
    AILayerWindow *window = runSplit(scene.image, gemini.config());
    // Without a canvas the split has failed. The window's own message is printed, and the test
    // stops before it reads through the pointer.
    ASSERT_TRUE(window->canvas()) << window->message().toStdString();
    EXPECT_EQ(
        gemini.prompt,
        QStringLiteral(
            "只修复图中亮品红色遮挡标记的区域，用周围背景自然补齐。不要保留或重画被遮挡的前景主"
            "体。其他区域和图片尺寸比例保持不变，不改变视角，不裁切，不加文字。只返回一张补全后"
            "的背景图。"));
    // The text is 87 characters of three UTF-8 bytes each, so the count also catches a changed
    // character that looks the same on screen.
    EXPECT_EQ(gemini.prompt.toUtf8().size(), 261);
    ASSERT_EQ(gemini.guide.size(), QSize(2048, 1536));
    for (const QRect &shape : scene.shapes) {
        // The scene is 4096 pixels wide and the guide 2048, so scene coordinates are halved.
        const QPoint centre = shape.center() / 2;
        EXPECT_TRUE(isMagenta(gemini.guide.pixel(centre)));
        // Two pixels in from the halved corner, clear of the blending that scaling causes at the
        // edge.
        EXPECT_TRUE(isMagenta(gemini.guide.pixel(shape.topLeft() / 2 + QPoint(2, 2))));
    }
    EXPECT_EQ(gemini.guide.pixel(3, 3), qRgb(236, 238, 240));
    EXPECT_EQ(window->canvas()->imageSize(), QSize(2048, 1536));
    EXPECT_EQ(window->canvas()->subjects().size(), 3);
}

TEST_F(LayerPipeline, SevenShapesGiveSixLayersInTheList)
{
    FakeGemini gemini;
    AILayerWindow *window = runSplit(shapeScene({1400, 800}, 7).image, gemini.config());
    ASSERT_TRUE(window->canvas()) << window->message().toStdString();
    // Seven shapes give six layers, since the last two share one. The 7 in the title is those six
    // plus the background.
    EXPECT_EQ(window->panelTitle(), QStringLiteral("图层（7）"));
    EXPECT_EQ(window->panelSubtitle(), QStringLiteral("6 个可移动图层 · 1 个背景"));
    ASSERT_EQ(window->layerRows().size(), 6);
    // The front-most layer at the top of the list, the first layer above the background.
    EXPECT_EQ(window->layerRows()[5]->y(), 0);
    // layerRows() follows the layer order while the list runs the other way, 50 pixels to a row:
    // row 0 lies at 5 × 50 = 250. The container's height of 350 leaves another 50 below it.
    EXPECT_EQ(window->layerRows()[0]->y(), 250);
    EXPECT_EQ(window->layerRows()[0]->parentWidget()->height(), 350);
    EXPECT_EQ(window->layerRows()[0]->text(), QStringLiteral("前景 1"));
    EXPECT_EQ(window->layerRows()[5]->text(), QStringLiteral("前景 6"));
    EXPECT_TRUE(window->layerRows()[0]->isHighlighted());
}

TEST_F(LayerPipeline, FailuresStayInTheWindow)
{
    FakeGemini gemini;
    QImage flat(900, 600, QImage::Format_RGB32);
    flat.fill(QColor(200, 210, 220));
    AILayerWindow *window = runSplit(flat, gemini.config());
    EXPECT_EQ(window->message(),
              QStringLiteral("没有识别到可移动的前景主体，试试主体轮廓更清晰的图片"));
    EXPECT_FALSE(window->canvas());
    // The analysis fails before anything is sent. This has to be checked here, because the next
    // split does send a request.
    EXPECT_TRUE(gemini.server.requests().isEmpty());

    // 2:1 against the scene's 4:3 is ln 1.5 ≈ 0.405, too far apart, so the reply arrives but is
    // refused.
    gemini.replySize = QSize(2048, 1024);
    window = runSplit(shapeScene({2048, 1536}, 2).image, gemini.config());
    EXPECT_EQ(window->message(),
              QStringLiteral("AI 返回的背景比例和原图差异太大，换一个支持原图比例的模型再试"));
    EXPECT_FALSE(window->canvas());
}

TEST_F(LayerPipeline, DesignModeMakesNamedLayersFromTheLocatorsBoxes)
{
    FakeGemini gemini;
    // The JSON sits between a sentence and a code fence, so it has to be found in the text before
    // it can be parsed. In the 1000 × 600 image the title's box covers x 200 to 800 and y 180 to
    // 270.
    gemini.locatorText = QStringLiteral(
        "Sure:\n```json\n{\"layers\":[{\"name\":\"主标题\",\"kind\":\"text\",\"box_2d\":[300,200,"
        "450,800]},"
        "{\"name\":\"色块\",\"kind\":\"object\",\"box_2d\":[600,100,900,300]}]}\n```");
    // The line grown by 4 is (196, 186, 608, 88). It shares 600 × 84 = 50400 pixels with the
    // title's box, out of 57104 in the union, so the box snaps to it. Another 5 on each side give
    // the frame checked below.
    const LayerServices services =
        builtInServices(std::make_shared<FakeRecognizer>(QList<QRectF>{QRectF(200, 190, 600, 80)}));
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(200, 190, 600, 80), QColor(20, 20, 20));
    painter.fillRect(QRect(100, 360, 200, 180), QColor(230, 60, 60));
    // Ended by hand, since the painter would otherwise stay active on the image while the split
    // uses it.
    painter.end();

    AILayerWindow *window = runSplit(image, gemini.config(), SplitMode::designElements, services);
    ASSERT_TRUE(window->canvas()) << window->message().toStdString();
    // The colour block covers 200 × 180 = 36000 pixels and the title 600 × 90 = 54000, so the
    // block leads although the reply names the title first.
    ASSERT_EQ(window->layerRows().size(), 2);
    // The smaller box comes first.
    EXPECT_EQ(window->layerRows()[0]->text(), QStringLiteral("色块"));
    EXPECT_EQ(window->layerRows()[1]->text(), QStringLiteral("主标题"));
    // The title's box snapped to the recognized line (IoU 0.88 > 0.45).
    EXPECT_EQ(window->canvas()->subjects()[1].frame, QRectF(191, 181, 618, 98));
    // One request went to the locator and one asked for the background.
    ASSERT_EQ(gemini.server.requests().size(), 2);

    // No element at all: the analysis' own message.
    gemini.locatorText = QStringLiteral("{\"layers\":[]}");
    // The reply is valid JSON with an empty list, so the split ends with the message that
    // LayerDraft::design gives for no elements.
    window = runSplit(image, gemini.config(), SplitMode::designElements, services);
    EXPECT_EQ(window->message(), QStringLiteral("没有提取到可移动的设计元素，可改用按前景拆分"));
}

TEST_F(LayerPipeline, ClosingDuringTheFillShowsNothingMore)
{
    FakeGemini gemini;
    // Set before the split starts, so its fill request is the one held.
    gemini.hold = true;
    AILayerWindow *window = AILayerWindow::start(shapeScene({800, 600}, 2).image, gemini.config(),
                                                 SplitMode::foreground, builtInServices());
    // Turns null when the window is destroyed, which a plain pointer could not show.
    QPointer<AILayerWindow> watched(window);
    // The fill is pending only once its request has reached the server; closing earlier would test
    // the analysis stage instead.
    ASSERT_TRUE(waitUntil([&] { return gemini.server.requests().size() == 1; }, 20000));
    EXPECT_EQ(window->message(), QStringLiteral("正在用所选 AI 接口补全背景…"));
    window->close();
    EXPECT_FALSE(test::shownWindows<AILayerWindow>().contains(window));
    // The held request is given up and the window goes away without an editor.
    EXPECT_TRUE(waitUntil([&] { return !watched && gemini.server.openHeldConnections() == 0; }));
}

TEST_F(LayerPipeline, TheQuestionOffersDesignElementsOnlyForGemini)
{
    FakeGemini gemini;
    const QImage image = shapeScene({600, 400}, 2).image;
    // Both providers point to the same local server. The question is cancelled in each round, so
    // no request has to be answered.
    for (const AIProvider provider : {AIProvider::gemini, AIProvider::qwen}) {
        QMessageBox *question =
            AILayerWindow::open(image, gemini.config(provider), builtInServices());
        EXPECT_EQ(question->text(), QStringLiteral("选择拆分方式"));
        QStringList buttons;
        for (QAbstractButton *button : question->buttons())
            buttons.append(button->text());
        // QMessageBox arranges its buttons by the platform's conventions, so both lists are sorted
        // before they are compared.
        buttons.sort();
        QStringList expected = {QStringLiteral("按前景拆分"), QStringLiteral("取消")};
        if (provider == AIProvider::gemini)
            expected.append(QStringLiteral("按设计元素拆分"));
        expected.sort();
        EXPECT_EQ(buttons, expected);
        // The explanation speaks only of the ways offered.
        if (provider == AIProvider::gemini)
            EXPECT_TRUE(question->informativeText().contains(QStringLiteral("设计元素")));
        else
            EXPECT_EQ(question->informativeText(),
                      QStringLiteral("前景拆分适合人物和物体，会使用 AI 补全背景。"));
        // Cancel opens nothing.
        question->escapeButton()->click();
        EXPECT_TRUE(test::shownWindows<AILayerWindow>().isEmpty());
    }
    QMessageBox *question = AILayerWindow::open(image, gemini.config(), builtInServices());
    // The button is found by its text for the same reason: its position is not fixed.
    for (QAbstractButton *button : question->buttons()) {
        if (button->text() == QStringLiteral("按前景拆分"))
            button->click();
    }
    ASSERT_EQ(test::shownWindows<AILayerWindow>().size(), 1);
    // The server is local to this test, so the split has to end before the test returns.
    EXPECT_TRUE(
        waitUntil([] { return !test::shownWindows<AILayerWindow>()[0]->isRunning(); }, 30000));
}

TEST_F(LayerPipeline, ClosingDuringTheAnalysisDropsItsResult)
{
    FakeGemini gemini;
    const auto gated = std::make_shared<GatedSegmenter>();
    AILayerWindow *window = AILayerWindow::start(shapeScene({800, 600}, 2).image, gemini.config(),
                                                 SplitMode::foreground, {gated, nullptr});
    QPointer<AILayerWindow> watched(window);
    // The worker is now inside segment(), so close() is sure to meet a running analysis.
    ASSERT_TRUE(waitUntil([&] { return gated->started.load(); }));
    window->close();
    // Opened only after closing. The other way round, the analysis could finish first and send its
    // request.
    gated->open();
    // The analysis ends on its own; nothing is sent and no window remains.
    EXPECT_TRUE(waitUntil([] { return workPool()->activeThreadCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !watched; }));
    // Nor is a request on its way.
    EXPECT_TRUE(
        waitUntil([] { return AINet::manager().findChildren<QNetworkReply *>().isEmpty(); }));
    // Checked last, when the pool is idle, the window destroyed and no reply object left under the
    // network manager. Any earlier, an empty list would not rule out a request still to come.
    EXPECT_TRUE(gemini.server.requests().isEmpty());
}

TEST_F(LayerPipeline, TheSplitHandOffAsksForTheModeWithTheCurrentSettings)
{
    // Cleared first, so the function found afterwards can only come from installLayerSplit().
    HandOffs::shared().splitLayers = {};
    installLayerSplit();
    ASSERT_TRUE(HandOffs::shared().splitLayers);
    HandOffs::shared().splitLayers(shapeScene({600, 400}, 2).image);
    // The question was opened behind the hand-off, so it is looked up among the top-level widgets.
    // A closed box may still exist there, hence the test for visibility.
    QMessageBox *question = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            question = box;
    }
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("选择拆分方式"));
    question->escapeButton()->click();
    EXPECT_TRUE(test::shownWindows<AILayerWindow>().isEmpty());
    // The hand-offs are shared by the whole process, so the function is removed again for the
    // tests that follow.
    HandOffs::shared().splitLayers = {};
}

TEST_F(LayerPipeline, WithoutASegmenterTheWindowSaysSoAndSendsNothing)
{
    FakeGemini gemini;
    // The design way would normally ask the locator first. The empty request list after both
    // rounds shows that a missing segmenter stops it before that.
    for (const SplitMode mode : {SplitMode::foreground, SplitMode::designElements}) {
        AILayerWindow *window =
            runSplit(shapeScene({600, 400}, 2).image, gemini.config(), mode, {nullptr, nullptr});
        EXPECT_EQ(window->message(), QStringLiteral("前景识别不可用，无法拆分图层"));
        EXPECT_FALSE(window->canvas());
    }
    EXPECT_TRUE(gemini.server.requests().isEmpty());
}
