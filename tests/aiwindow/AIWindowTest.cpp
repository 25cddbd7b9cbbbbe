// The AI window against an image service of the test's own on 127.0.0.1: how a run's
// requests go out one after another, what the window says when one fails or the window
// closes, which prompt reaches the service, and what happens without a key.
#include "aiwindow/AIWindow.h"
#include "aiwindow/AIChip.h"
#include "aiwindow/AIConfigPanel.h"
#include "aiwindow/ImageStage.h"
#include "core/AIKeyStore.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "overlay/AIBar.h"
#include "support/FakeGemini.h"
#include "support/MemorySecretStore.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;
using test::TestHttpServer;

namespace {

class AIWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AIKeyStore::shared().setSecretStore(std::make_shared<test::MemorySecretStore>());
        Prefs::setAiProvider(AIProvider::gemini);
        Prefs::setAiBaseURL(server.base());
        Prefs::setAiModel(QStringLiteral("image-model"));
        Prefs::setAiKey(QStringLiteral("test-key-123"));
        Prefs::setAiLastPrompt(QString());
        Toast::dismiss();
    }

    void TearDown() override
    {
        for (AIWindow *window : AIWindow::openWindows())
            delete window;
    }

    // Each request gets an image of its own colour, or what `fail` says for its number
    // (counted from 1).
    void answerWithImages(std::function<std::optional<TestHttpServer::Reply>(int)> special = {})
    {
        server.setHandler([this, special](const TestHttpServer::Request &) {
            const int n = int(server.requests().size());
            if (special) {
                if (std::optional<TestHttpServer::Reply> reply = special(n))
                    return *reply;
            }
            return test::geminiImageReply(test::solidImage(n));
        });
    }

    AIWindow *openWindow(const QString &prompt = QString(), bool autoRun = false)
    {
        return AIWindow::open(test::solidImage(0, QSize(120, 80)), 2, prompt, autoRun);
    }

    static bool waitForRunEnd(AIWindow *window)
    {
        return test::waitUntil([&] { return !window->isRunning(); }, 20000);
    }

    QList<QString> sentPrompts() const
    {
        QList<QString> prompts;
        for (const TestHttpServer::Request &request : server.requests())
            prompts.append(test::parseGeminiRequest(request).prompt);
        return prompts;
    }

    TestHttpServer server;
};

} // namespace

TEST_F(AIWindowTest, SecondOfThreeFailingKeepsTheFirstImageAndSendsNoThird)
{
    answerWithImages([](int n) -> std::optional<TestHttpServer::Reply> {
        if (n == 2)
            return test::geminiErrorReply(QStringLiteral("quota exhausted"), 429);
        return std::nullopt;
    });
    AIWindow *window = openWindow(AIPresets::items()[0].prompt);
    window->countPop()->setCurrentIndex(2);
    window->run();
    EXPECT_EQ(window->statusText(), LF(QStringLiteral("生成 %@ 张"), {QStringLiteral("3")}));
    EXPECT_TRUE(window->busyCardVisible());
    EXPECT_FALSE(window->runButton()->isEnabled());
    ASSERT_TRUE(waitForRunEnd(window));

    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(window->statusText(), LF(QStringLiteral("已生成 %@/%@ 张，后续生成失败"),
                                       {QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_TRUE(window->statusToolTip().contains(QStringLiteral("quota exhausted")))
        << window->statusToolTip().toStdString();
    ASSERT_EQ(window->results().size(), 1);
    EXPECT_EQ(window->results()[0].pixel(0, 0), test::solidImage(1).pixel(0, 0));
    // One result: no variant choice, but the compare and result chips, and the preview
    // shows the result.
    EXPECT_TRUE(window->variantsPop()->isHidden());
    for (AIChip *chip : window->compareChips())
        EXPECT_FALSE(chip->isHidden());
    EXPECT_TRUE(window->compareChips()[1]->isOn());
    EXPECT_EQ(window->stage()->image(), window->results()[0]);
    EXPECT_FALSE(window->busyCardVisible());
    EXPECT_TRUE(window->runButton()->isEnabled());
    EXPECT_EQ(window->runButton()->text(), L(QStringLiteral("再来一次")));
}

TEST_F(AIWindowTest, ThreeImagesBecomeThreeVariants)
{
    answerWithImages();
    AIWindow *window = openWindow(AIPresets::items()[1].prompt);
    window->countPop()->setCurrentIndex(2);
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(window->statusText(), LF(QStringLiteral("已生成 %@ 张"), {QStringLiteral("3")}));
    ASSERT_EQ(window->variantsPop()->count(), 3);
    EXPECT_FALSE(window->variantsPop()->isHidden());
    window->variantsPop()->setCurrentIndex(2);
    window->variantChanged();
    EXPECT_EQ(window->stage()->image(), window->results()[2]);
    // "原图" shows the source at its scale again.
    window->compareClicked(0);
    EXPECT_EQ(window->stage()->image(), window->source());
    EXPECT_FALSE(window->compareChips()[1]->isOn());
}

TEST_F(AIWindowTest, ClosingDuringTheSecondOfFourStopsQuietly)
{
    answerWithImages([](int n) -> std::optional<TestHttpServer::Reply> {
        if (n == 2) {
            TestHttpServer::Reply held;
            held.hold = true;
            return held;
        }
        return std::nullopt;
    });
    QPointer<AIWindow> window = openWindow(AIPresets::items()[0].prompt);
    window->countPop()->setCurrentIndex(3);
    QString statusAtEnd;
    QString tipAtEnd;
    bool ended = false;
    QObject::connect(window, &AIWindow::runEnded, [&] {
        ended = true;
        statusAtEnd = window->statusText();
        tipAtEnd = window->statusToolTip();
    });
    window->run();
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }, 20000));
    const QString statusBefore = window->statusText();

    window->close();
    ASSERT_TRUE(test::waitUntil([&] { return window.isNull(); }, 20000))
        << "the window outlived its run";
    EXPECT_TRUE(ended);
    // The held reply was given up, nothing followed it, and nothing reads as an error.
    EXPECT_TRUE(test::waitUntil([&] { return server.openHeldConnections() == 0; }));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(statusAtEnd, statusBefore);
    EXPECT_TRUE(tipAtEnd.isEmpty());
    EXPECT_EQ(Toast::current(), nullptr);
}

// What reaches the service for each way a prompt comes in.
TEST_F(AIWindowTest, PromptsSentToTheService)
{
    answerWithImages();
    const QString keep = AIPresets::keep();
    const QList<AIPresets::Preset> &presets = AIPresets::items();
    struct Case {
        const char *what;
        QString handedIn; // as the caller passes it
        QString shown;    // in the prompt box
        QString sent;
    };
    const QList<Case> cases{
        {"a preset chosen in the bar", presets[2].prompt, presets[2].prompt,
         presets[2].prompt + keep},
        {"a request typed in the bar", aiBarPrompt(QStringLiteral("  换成蓝色背景 \n")),
         QStringLiteral("换成蓝色背景。"), QStringLiteral("换成蓝色背景。") + keep},
        {"an empty request in the bar", aiBarPrompt(QStringLiteral(" ")), presets[0].prompt,
         presets[0].prompt + keep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = server.requests().size();
        AIWindow *window = openWindow(c.handedIn, true);
        EXPECT_EQ(window->promptText(), c.shown);
        ASSERT_TRUE(window->isRunning()) << "autoRun with a key starts at once";
        ASSERT_TRUE(waitForRunEnd(window));
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(sentPrompts().last(), c.sent);
        // The image sent is the source itself.
        EXPECT_EQ(test::parseGeminiRequest(server.requests().last()).image.size(),
                  window->source().size());
        window->close();
    }

    // The preset chip lights up for its prompt, and a prompt typed in the window itself
    // goes out as written.
    AIWindow *window = openWindow(presets[3].prompt);
    EXPECT_TRUE(window->presetChips()[3]->isOn());
    window->setPromptText(QStringLiteral("只把天空调亮"));
    EXPECT_FALSE(window->presetChips()[3]->isOn());
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    EXPECT_EQ(sentPrompts().last(), QStringLiteral("只把天空调亮"));
    EXPECT_EQ(Prefs::aiLastPrompt(), QStringLiteral("只把天空调亮"));
}

TEST_F(AIWindowTest, WithoutAKeyTheSettingsShowAndNothingIsSent)
{
    answerWithImages();
    Prefs::setAiKey(QString());
    AIWindow *window = openWindow(AIPresets::items()[0].prompt, true);
    EXPECT_FALSE(window->isRunning());
    EXPECT_TRUE(window->configVisible());
    EXPECT_EQ(window->statusText(), L(QStringLiteral("先填写接口设置")));

    window->toggleConfig();
    EXPECT_FALSE(window->configVisible());
    window->run();
    EXPECT_FALSE(window->isRunning());
    EXPECT_TRUE(window->configVisible());
    EXPECT_EQ(window->statusText(), L(QStringLiteral("先填写接口设置")));
    EXPECT_TRUE(server.requests().isEmpty());

    // A key typed into the panel counts for the next run and goes with the request.
    QLineEdit *key = window->configPanel()->keyField();
    key->setText(QStringLiteral("typed-key-456"));
    Q_EMIT key->textEdited(key->text());
    window->toggleConfig();
    EXPECT_EQ(window->statusText(),
              L(QStringLiteral("选一个效果，或者直接写要求，一般 10～30 秒")));
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("x-goog-api-key"), QByteArray("typed-key-456"));
    EXPECT_EQ(AIKeyStore::shared().key(AIProvider::gemini), QStringLiteral("typed-key-456"));
}

// Pin, save, copy and split act on the image the preview offers.
TEST_F(AIWindowTest, ActionsOnTheResult)
{
    QSize answer(600, 400);
    server.setHandler([&](const TestHttpServer::Request &) {
        return test::geminiImageReply(test::solidImage(7, answer));
    });
    QList<std::pair<qreal, QSizeF>> pins;
    QList<QSize> splits;
    HandOffs::shared().pin = [&](const QImage &, qreal scale, const QRectF &at) {
        pins.append({scale, at.size()});
    };
    HandOffs::shared().splitLayers = [&](const QImage &image) { splits.append(image.size()); };
    const auto restore = qScopeGuard([] {
        HandOffs::shared().pin = nullptr;
        HandOffs::shared().splitLayers = nullptr;
    });

    AIWindow *window = openWindow(AIPresets::items()[0].prompt, true);
    // Nothing to act on before a result exists.
    EXPECT_TRUE(window->actionChips()[0]->isHidden());
    EXPECT_FALSE(window->actionChips()[3]->isHidden()) << "the split is offered from the start";
    ASSERT_TRUE(waitForRunEnd(window));

    // A result is pinned as at two pixels per point, within 900 × 700 points.
    window->pinResult();
    answer = QSize(4000, 3000);
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    window->pinResult();
    ASSERT_EQ(pins.size(), 2);
    EXPECT_EQ(pins[0], std::make_pair(qreal(2), QSizeF(300, 200)));
    EXPECT_EQ(pins[1], std::make_pair(qreal(2), QSizeF(900, 700)));

    // The split takes what the preview shows: the result, or the source after "原图".
    window->splitLayers();
    window->compareClicked(0);
    window->splitLayers();
    EXPECT_EQ(splits, QList<QSize>({QSize(4000, 3000), window->source().size()}));

    // Saving writes the result into the screenshots folder and names the file.
    QTemporaryDir folder;
    Prefs::setSaveDir(folder.path());
    window->compareClicked(1);
    window->saveResult(false);
    QStringList files;
    ASSERT_TRUE(test::waitUntil([&] {
        files = QDir(folder.path()).entryList(QDir::Files);
        return !files.isEmpty() && test::toastText().contains(files.first());
    }));
    EXPECT_EQ(QImage(folder.filePath(files.first())).size(), QSize(4000, 3000));

    // Without a key the split asks for the settings instead.
    Prefs::setAiKey(QString());
    window->configPanel()->fill();
    window->splitLayers();
    EXPECT_EQ(splits.size(), 2);
    EXPECT_TRUE(window->configVisible());
}

// Room mode asks for four styles at once and is not remembered as the last prompt; leaving
// it returns to one image of the first preset.
TEST_F(AIWindowTest, RoomModeSendsItsFourStyles)
{
    answerWithImages();
    Prefs::setAiLastPrompt(QStringLiteral("上次的要求"));
    AIWindow *window = openWindow();
    EXPECT_EQ(window->promptText(), QStringLiteral("上次的要求"));
    window->roomClicked();
    EXPECT_TRUE(window->roomChip()->isOn());
    EXPECT_EQ(window->countPop()->currentIndex(), 3);
    EXPECT_EQ(window->promptText(), AIPresets::room());
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    ASSERT_EQ(server.requests().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(sentPrompts()[i].contains(AIPresets::roomStyles()[i])) << i;
    EXPECT_EQ(window->variantsPop()->itemText(3), AIPresets::roomStyles()[3]);
    EXPECT_EQ(Prefs::aiLastPrompt(), QStringLiteral("上次的要求"));

    window->roomClicked();
    EXPECT_FALSE(window->roomMode());
    EXPECT_EQ(window->countPop()->currentIndex(), 0);
    EXPECT_TRUE(window->presetChips()[0]->isOn());
}

// The preview fits an image into the stage's free area without enlarging it.
TEST(ImageStageGeometry, FitsWithoutEnlarging)
{
    const QSizeF stage(884, 476); // free area: 828 × 388 from (28, 64)
    struct Case {
        QSizeF image;
        QRectF drawn;
    };
    const QList<Case> cases{
        {{200, 100}, {342, 208, 200, 100}},    // smaller: its own size, centred
        {{1656, 388}, {28, 161, 828, 194}},    // wider: scaled to the width
        {{400, 776}, {342, 64, 200, 388}},     // taller: scaled to the height
        {{100.5, 50.25}, {391, 232, 102, 52}}, // grown outward to whole points
        {{0, 0}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stageImageRect(stage, c.image), c.drawn) << c.image.width();
}
