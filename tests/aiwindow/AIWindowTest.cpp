// The AI window against an image service of the test's own on 127.0.0.1: how a run's
// requests go out one after another, what the window says when one fails or the window
// closes, which prompt reaches the service, and what happens without a key.
#include "aiwindow/AIWindow.h"
#include "aiwindow/AIChip.h"
#include "aiwindow/AIConfigPanel.h"
#include "aiwindow/ImageStage.h"
#include "capture/ScreenLayout.h"
#include "core/AIKeyStore.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "overlay/AIBar.h"
#include "support/FakeGemini.h"
#include "support/MemorySecretStore.h"
#include "support/OpenWindows.h"
#include "support/OutsideText.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace vistrel;
using test::TestHttpServer;

namespace {

// Whether the label shows the text whole, or shortened with the whole of it at hand.
bool shownFullyOrElided(const QLabel *label, const QString &text)
{
    return label->text() == text || label->text().endsWith(QChar(0x2026));
}

// Whether the text fits the label's box, on as many lines as it has room for, without a
// last line of a character or two.
bool fitsWithoutAnOrphan(const QLabel *label, const QString &text)
{
    const QFontMetrics metrics(label->font());
    const QRect need =
        metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text);
    if (need.height() > label->height() || need.width() > label->width())
        return false;
    if (need.height() <= metrics.height() * 1.5)
        return true;
    // Two lines: the second is what does not fit the first.
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(label->width());
    layout.endLayout();
    return text.mid(first.textLength()).trimmed().size() >= 4;
}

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
        for (AIWindow *window : test::shownWindows<AIWindow>())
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
        return AIWindow::open(test::solidImage(0, QSize(120, 80)), 2, services, prompt, autoRun);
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
    // What the windows the test opens pin and split through.
    AIWindowServices services;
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
    // Busy once the image is encoded.
    QString statusAtStart;
    bool busyAtStart = false, runEnabledAtStart = true;
    QObject::connect(window, &AIWindow::runStarted, [&] {
        statusAtStart = window->statusText();
        busyAtStart = window->busyCardVisible();
        runEnabledAtStart = window->runButton()->isEnabled();
    });
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    EXPECT_EQ(statusAtStart, LF(QStringLiteral("生成 %@ 张"), {QStringLiteral("3")}));
    EXPECT_TRUE(busyAtStart);
    EXPECT_FALSE(runEnabledAtStart);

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
    services.pin = [&](const QImage &, qreal scale, const QRectF &at) {
        pins.append({scale, at.size()});
    };
    services.splitLayers = [&](const QImage &image) { splits.append(image.size()); };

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

// The settings window may change the service's address and model while an AI window is
// open: the window's panel writes back only what was typed into it, on every path that
// stores its fields (a run, the split, closing).
TEST_F(AIWindowTest, ThePanelKeepsWhatTheSettingsWindowChanged)
{
    answerWithImages();
    services.splitLayers = [](const QImage &) {};
    AIWindow *window = openWindow(AIPresets::items()[0].prompt);
    // Changed elsewhere after the panel was filled.
    const QString base = server.base() + QStringLiteral("/");
    Prefs::setAiBaseURL(base);
    Prefs::setAiModel(QStringLiteral("model-from-settings"));
    window->splitLayers();
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    EXPECT_EQ(Prefs::aiBaseURL(), base);
    EXPECT_EQ(Prefs::aiModel(), QStringLiteral("model-from-settings"));

    // What is typed into the panel is stored, and closing keeps it.
    QLineEdit *model = window->configPanel()->modelField();
    model->setText(QStringLiteral("typed-model"));
    Q_EMIT model->textEdited(model->text());
    EXPECT_EQ(Prefs::aiModel(), QStringLiteral("typed-model"));
    Prefs::setAiBaseURL(QStringLiteral("http://127.0.0.1:1/other"));
    window->close();
    EXPECT_EQ(Prefs::aiModel(), QStringLiteral("typed-model"));
    EXPECT_EQ(Prefs::aiBaseURL(), QStringLiteral("http://127.0.0.1:1/other"));
}

// An image that cannot be encoded as PNG leaves the window idle and as it was: nothing
// sent, nothing remembered, no busy state or "再来一次" on the way.
TEST_F(AIWindowTest, AnImageThatCannotBeEncodedChangesNothing)
{
    answerWithImages();
    const auto encoder = AIWindow::pngEncoder();
    AIWindow::pngEncoder() = [](const QImage &) { return std::optional<QByteArray>(); };
    const auto restore = qScopeGuard([&] { AIWindow::pngEncoder() = encoder; });
    Prefs::setAiLastPrompt(QStringLiteral("上次的要求"));

    AIWindow *window = openWindow();
    window->setPromptText(QStringLiteral("换成蓝色背景"));
    const QString status = window->statusText();
    bool started = false, ended = false, busySeen = false;
    QObject::connect(window, &AIWindow::runStarted, [&] { started = true; });
    QObject::connect(window, &AIWindow::runEnded, [&] { ended = true; });
    window->run();
    ASSERT_TRUE(test::waitUntil([&] {
        busySeen = busySeen || window->busyCardVisible();
        return ended;
    }));
    EXPECT_FALSE(started);
    EXPECT_FALSE(busySeen);
    EXPECT_FALSE(window->isRunning());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(window->statusText(), status);
    EXPECT_TRUE(window->runButton()->isEnabled());
    EXPECT_EQ(window->runButton()->text(), L(QStringLiteral("开始美化")));
    EXPECT_EQ(Prefs::aiLastPrompt(), QStringLiteral("上次的要求"));
}

// A service's message goes into the status line as it is: its markup is neither rendered
// nor followed (an image tag would read a local file), the whole of it shows on hover, and
// the line's menu copies all of it.
TEST_F(AIWindowTest, ServiceMessagesAreShownAsTheyAre)
{
    test::ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    const QString message =
        trap.text() + QStringLiteral(" 服务暂时不可用，请稍后再试。").repeated(6);
    server.setHandler(
        [&](const TestHttpServer::Request &) { return test::geminiErrorReply(message, 500); });
    AIWindow *window = openWindow(AIPresets::items()[0].prompt);
    window->show();
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    ASSERT_TRUE(window->statusText().contains(message)) << window->statusText().toStdString();

    auto *status = window->findChild<QLabel *>(QStringLiteral("aiStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    test::paint(status);
    EXPECT_TRUE(shownFullyOrElided(status, window->statusText()));
    EXPECT_TRUE(test::shownToolTip(status->toolTip()).contains(message))
        << status->toolTip().toStdString();
    test::showToolTip(status, status->toolTip());
    EXPECT_TRUE(status->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

    // The menu of the line copies the whole message, not what the line had room for.
    QGuiApplication::clipboard()->clear();
    Q_EMIT status->customContextMenuRequested(QPoint(4, 4));
    QMenu *menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        menu = window->findChild<QMenu *>();
        return menu && menu->isVisible();
    }));
    ASSERT_FALSE(menu->actions().isEmpty());
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->statusText());

    EXPECT_FALSE(trap.opened()) << "the image named in the message was read";
}

// The status line shows the window's own texts whole, in every language, with no word
// or character left alone on a second line.
TEST(AIWindowStatus, HintsFitInEveryLanguage)
{
    AIKeyStore::shared().setSecretStore(std::make_shared<test::MemorySecretStore>());
    const auto restore = qScopeGuard([] { AppLanguages::setCurrentForTesting(AppLanguage::zh); });
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        for (const bool keySet : {false, true}) {
            SCOPED_TRACE(testing::Message() << "language " << int(language) << ", key " << keySet);
            Prefs::setAiKey(keySet ? QStringLiteral("k") : QString());
            AIWindow *window = AIWindow::open(test::solidImage(0, QSize(120, 80)), 1, {});
            // The preset table is made once per process, in Chinese here: its titles take
            // the language's width as the user would see them.
            for (AIChip *chip : window->presetChips())
                chip->setText(L(chip->text()));
            window->resize(window->width() + 1, window->height());
            window->resize(AIWindow::initialWidth, AIWindow::initialHeight);
            auto *status = window->findChild<QLabel *>(QStringLiteral("aiStatus"));
            ASSERT_TRUE(status);
            const QString text = window->statusText();
            EXPECT_EQ(status->text(), text) << "shortened";
            EXPECT_TRUE(fitsWithoutAnOrphan(status, text));
            delete window;
        }
    }
}

// Wherever the primary screen lies, the pin is centred on the pointer.
TEST(AIWindowPin, CentredOnThePointer)
{
    struct Case {
        const char *what;
        QList<ScreenArea> screens;
        QPointF pointer; // Qt's global points
    };
    const QList<Case> cases{
        {"primary at the top left", {{{0, 0, 1280, 800}, {0, 0, 1280, 800}}}, {640, 400}},
        {"primary lower than its neighbour",
         {{{0, 300, 1280, 800}, {0, 300, 1280, 800}},
          {{1280, 0, 1280, 1100}, {1280, 0, 1280, 1100}}},
         {640, 700}},
        {"pointer on the taller neighbour",
         {{{0, 300, 1280, 800}, {0, 300, 1280, 800}},
          {{1280, 0, 1280, 1100}, {1280, 0, 1280, 1100}}},
         {1900, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenLayout layout(c.screens);
        const QRectF frame = AIWindow::pinFrame(QSize(600, 400), c.pointer, layout);
        EXPECT_EQ(frame.size(), QSizeF(300, 200));
        // Back in Qt's top-left points the frame's centre is the pointer.
        EXPECT_EQ(layout.flip(frame).center(), c.pointer);
    }
    EXPECT_EQ(AIWindow::pinFrame(QSize(4000, 3000), {0, 0}, ScreenLayout({})).size(),
              QSizeF(900, 700));
}

// The action chips each keep their place over the preview: the split chip stays where it
// is when the result chips appear beside it.
TEST_F(AIWindowTest, ActionChipsKeepTheirSlots)
{
    answerWithImages();
    services.splitLayers = [](const QImage &) {};
    services.pin = [](const QImage &, qreal, const QRectF &) {};
    AIWindow *window = openWindow(AIPresets::items()[0].prompt);
    const QList<AIChip *> &chips = window->actionChips();
    ASSERT_EQ(chips.size(), 4);
    ASSERT_FALSE(chips[3]->isHidden());
    const QRect before = chips[3]->geometry();
    window->run();
    ASSERT_TRUE(waitForRunEnd(window));
    for (AIChip *chip : chips)
        ASSERT_FALSE(chip->isHidden());
    EXPECT_EQ(chips[3]->geometry(), before);
    // Right to left: pin at the stage's right, then save, copy and split, 6 apart.
    EXPECT_EQ(chips[0]->geometry().right(), window->stage()->geometry().right() - 12);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(chips[i]->geometry().right() + 1 + 6, chips[i - 1]->geometry().left()) << i;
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
