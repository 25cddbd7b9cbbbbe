// The overlay's AI request bar on the test X server: switching the mode, typing a request,
// and handing the selection to the AI window.
#include "overlay/AIBar.h"
#include "ai/AIPresets.h"
#include "hud/HUDPanel.h"
#include "hud/IconButton.h"
#include "overlay/OverlayOptionsFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace vistrel;
using namespace vistrel::test;

namespace {

struct Opened {
    QSize size;
    qreal scale = 0;
    QString prompt;
    bool autoRun = false;
};

class AIBarTest : public OverlayOptionsTest {
protected:
    void SetUp() override
    {
        OverlayOptionsTest::SetUp();
        // Replaces the process-wide hand-off with a recorder, so a request ends up in opened. The
        // lambda holds this fixture's address, which is why it is set again for each test.
        HandOffs::shared().editWithAIPrompt = [this](const QImage &image, qreal scale,
                                                     const QString &prompt, bool autoRun) {
            opened.append({image.size(), scale, prompt, autoRun});
        };
        // Without a layer splitter the bar has preset buttons only, and the button counts in the
        // tests rely on that.
        HandOffs::shared().splitLayers = nullptr;
    }

    // A capture of 400 × 300 points with its tool bar up.
    OverlayView *select()
    {
        // Failures are reported as null, because the fatal gtest assertions can't be used in a
        // function that returns a value; the callers assert on the result.
        desktop();
        if (!moveTo({500, 400}))
            return nullptr;
        CaptureSession *session = startAndWait();
        if (!session)
            return nullptr;
        OverlayView *view = session->focusedView();
        // 700 − 300 by 500 − 200 gives the 400 × 300 selection. The visible tool bar is the sign
        // that the drag has been handled.
        if (!drag({300, 200}, {700, 500}) ||
            !waitUntil([&] { return view->toolbar()->isVisible(); }))
            return nullptr;
        return view;
    }

    QList<Opened> opened;
};

} // namespace

TEST_F(AIBarTest, ModeComesAndGoesAndTheRequestSurvivesAToolInBetween)
{
    OverlayView *view = select();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->aiButton()->isEnabled());
    ASSERT_TRUE(clickOn(view->aiButton()));
    // Typed keys go to whatever holds the keyboard, so the focus must be there before xdotool
    // types. The field is looked up anew at each use, and the lookup gives null while there is
    // none.
    ASSERT_TRUE(waitUntil([&] { return AIBar::field(*view) && AIBar::field(*view)->hasFocus(); }))
        << "the request field did not get the keyboard";
    EXPECT_TRUE(view->state().aiMode);
    EXPECT_TRUE(view->aiButton()->isOn());
    EXPECT_TRUE(view->optionsBar()->isVisible());
    // Four presets and no split button while the layer split does not exist.
    EXPECT_EQ(view->optionsBar()->findChildren<QPushButton *>().size(), AIPresets::items().size());

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("blue")}));
    ASSERT_TRUE(waitUntil([&] { return AIBar::field(*view)->toPlainText() == "blue"; }));

    // A tool ends the AI mode; coming back finds the request as it was.
    ASSERT_TRUE(clickOn(view->toolButton(Tool::pen)));
    ASSERT_TRUE(waitUntil([&] { return !view->state().aiMode; }));
    EXPECT_FALSE(view->aiButton()->isOn());
    EXPECT_EQ(view->state().tool, Tool::pen);
    ASSERT_TRUE(clickOn(view->aiButton()));
    ASSERT_TRUE(waitUntil([&] { return view->state().aiMode && AIBar::field(*view); }));
    // The AI mode and the drawing tools exclude each other: entering the mode drops the pen chosen
    // above.
    EXPECT_EQ(view->state().tool, Tool::none);
    EXPECT_EQ(AIBar::field(*view)->toPlainText(), QStringLiteral("blue"));

    // A second click leaves no tool and no options bar.
    ASSERT_TRUE(clickOn(view->aiButton()));
    ASSERT_TRUE(waitUntil([&] { return !view->state().aiMode; }));
    EXPECT_EQ(view->state().tool, Tool::none);
    EXPECT_FALSE(view->optionsBar()->isVisible());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AIBarTest, ReturnEndsTheCaptureAndHandsOnTheRequest)
{
    OverlayView *view = select();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(clickOn(view->aiButton()));
    ASSERT_TRUE(waitUntil([&] { return AIBar::field(*view) && AIBar::field(*view)->hasFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("red")}));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].size, QSize(400, 300));
    EXPECT_EQ(opened[0].scale, 1.0);
    // A typed request is not passed on raw: "red" gets a full stop and then the text of
    // AIPresets::keep(). The preset test below expects no such addition.
    EXPECT_EQ(opened[0].prompt, QStringLiteral("red。") + AIPresets::keep());
    EXPECT_TRUE(opened[0].autoRun);
}

TEST_F(AIBarTest, PresetButtonSendsItsPromptAsItIs)
{
    OverlayView *view = select();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(clickOn(view->aiButton()));
    ASSERT_TRUE(waitUntil([&] { return view->optionsBar()->isVisible(); }));
    // Buttons and presets are paired by index, so this relies on the bar creating its buttons in
    // the order of AIPresets::items().
    const QList<QPushButton *> presets = view->optionsBar()->findChildren<QPushButton *>();
    ASSERT_EQ(presets.size(), AIPresets::items().size());
    ASSERT_TRUE(clickOn(presets[2]));
    ASSERT_TRUE(waitForEnd());
    // Exactly one entry also shows that a click does not send the request twice.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].prompt, AIPresets::items()[2].prompt);
    EXPECT_TRUE(opened[0].autoRun);
}
