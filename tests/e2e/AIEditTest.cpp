// A capture handed to the AI image service through the overlay's AI bar, against a service
// of the test's own on 127.0.0.1.
#include "e2e/E2eSupport.h"

#include "ai/AIPresets.h"
#include "aiwindow/ImageStage.h"
#include "core/Localization.h"
#include "support/FakeGemini.h"

using namespace vistrel;
using namespace vistrel::e2e;

namespace {

// The service's answer: one colour that the noise on screen never shows in a block.
QImage answerImage()
{
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor(250, 20, 200));
    return image;
}

class AIEditTest : public E2eTest {
protected:
    AIEditTest()
    {
        server.setHandler([](const test::TestHttpServer::Request &) {
            return test::geminiImageReply(answerImage());
        });
        app.setPref(QStringLiteral("aiProvider"), QStringLiteral("gemini"));
        app.setPref(QStringLiteral("aiBaseURL"), server.base());
        app.setPref(QStringLiteral("aiModel"), QStringLiteral("image-model"));
        // An old-style key in the preferences: the program moves it into its secret store.
        app.setPref(QStringLiteral("aiKey"), QStringLiteral("e2e-key-789"));
        // The selection leaves the overlay exactly as it is on screen.
        app.setPref(QStringLiteral("corner"), 0);
        app.setPref(QStringLiteral("shadow"), false);
    }

    test::TestHttpServer server;
};

} // namespace

TEST_F(AIEditTest, TypedRequestGoesWithTheSelectionAndTheAnswerIsCopiedAsItCame)
{
    coverScreensWithNoise();
    const QImage before = test::importRoot();
    const QRect selection(120, 140, 220, 130);
    ASSERT_TRUE(openOverlays(selection.topLeft()));
    ASSERT_TRUE(test::drag(selection.topLeft(), selection.topLeft() + QPoint(220, 130)));

    const std::optional<VistrelApp::Control> aiButton =
        app.waitForControl(L(QStringLiteral("AI 美化：说出需求，AI 帮你美化")));
    ASSERT_TRUE(aiButton);
    ASSERT_TRUE(aiButton->enabled) << "the AI button is off although the AI window exists";
    ASSERT_TRUE(test::click(aiButton->rect.center()));
    ASSERT_TRUE(app.waitForWidget(QStringLiteral("aiField")));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("make the sky blue")}));
    ASSERT_TRUE(test::key(QStringLiteral("Return")));

    // The window opens and sends the selection with the request at once (a key is set).
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }, 20000));
    ASSERT_TRUE(app.waitForOverlays(0));
    const std::optional<XWindow> window = waitForWindow(app, L(QStringLiteral("AI 美化")));
    ASSERT_TRUE(window);
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == window->id; }))
        << "the AI window did not get the keyboard";
    const test::GeminiRequest sent = test::parseGeminiRequest(server.requests()[0]);
    EXPECT_EQ(server.requests()[0].header("x-goog-api-key"), QByteArray("e2e-key-789"));
    EXPECT_EQ(sent.prompt, QStringLiteral("make the sky blue。") + AIPresets::keep());
    ASSERT_EQ(sent.image.size(), selection.size());
    EXPECT_EQ(test::differingPixels(sent.image, before.copy(selection)), 0);

    // The answer shows in the preview.
    const std::optional<QRect> stage = app.waitForWidget(QStringLiteral("aiStage"));
    ASSERT_TRUE(stage);
    const QRect shown = stageImageRect(QSizeF(stage->size()), QSizeF(answerImage().size()))
                            .toRect()
                            .translated(stage->topLeft())
                            .adjusted(4, 4, -4, -4);
    QImage inner(shown.size(), QImage::Format_RGB32);
    inner.fill(answerImage().pixel(0, 0));
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::differingPixels(test::importRoot().copy(shown), inner) == 0; }, 20000))
        << "the answer did not appear in the preview";

    // "复制" puts exactly the answer on the clipboard.
    const std::optional<QRect> copy = app.waitForWidget(QStringLiteral("aiCopy"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(test::click(copy->center()));
    const QImage copied = test::waitForClipboardPng();
    ASSERT_EQ(copied.size(), answerImage().size());
    EXPECT_EQ(test::differingPixels(copied, answerImage()), 0);
}
