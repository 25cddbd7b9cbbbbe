// Why a scrolling capture takes no frames, told to the user: while it captures, when the
// screen under our windows keeps not redrawing, and in the notice that nothing was captured.
#include "longshot/FrameMisses.h"

#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "output/Toast.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace vistrel;
using Why = FrameMisses::Why;

namespace {

// A step: a miss for a reason, or a frame taken (nullopt).
using Step = std::optional<Why>;

} // namespace

// Each case replays its steps on a fresh FrameMisses and checks after each one whether missed()
// handed back a notice. Together the cases pin the rule that the text comes with exactly the
// second NoRepaint since the last taken frame, and that misses for other reasons neither count
// towards the two nor reset them.
TEST(FrameMisses, ARepaintThatKeepsNotComingIsToldOnceUntilAFrameIsTaken)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        // Needs one entry per step, because the loop below reads it with the index of the step.
        std::vector<bool> told; // after each step
    };
    const Case cases[] = {
        {"one refusal is not told", {Why::NoRepaint}, {false}},
        {"the second in a row is, the third not",
         {Why::NoRepaint, Why::NoRepaint, Why::NoRepaint},
         {false, true, false}},
        {"a frame in between starts over",
         {Why::NoRepaint, std::nullopt, Why::NoRepaint, Why::NoRepaint},
         {false, false, false, true}},
        {"told again after a frame",
         {Why::NoRepaint, Why::NoRepaint, std::nullopt, Why::NoRepaint, Why::NoRepaint},
         {false, true, false, false, true}},
        {"the pointer resting on a pin between them",
         {Why::NoRepaint, Why::PointerOnOwn, Why::NoRepaint},
         {false, false, true}},
        {"other reasons are not told while capturing",
         {Why::PointerOnOwn, Why::GrabFailed, Why::PointerOnOwn, Why::GrabFailed},
         {false, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameMisses misses;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            // Stays empty when the step is a taken frame, since taken() gives no text; told is
            // therefore false at those places.
            QString notice;
            if (c.steps[i])
                notice = misses.missed(*c.steps[i]);
            else
                misses.taken();
            // In "a frame in between starts over" the first miss is wiped out by the frame, so the
            // third step counts as a first miss again and only the fourth is told.
            EXPECT_EQ(!notice.isEmpty(), c.told[i]);
        }
    }
}

// The last step decides what nothingCaptured() says. After NoRepaint and then PointerOnOwn the
// notice must name the pointer, and after a miss followed by a taken frame it must fall back to
// the plain text.
TEST(FrameMisses, NothingCapturedSaysWhyTheLastStepTookNoFrameInEachLanguage)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        // What names the reason in zh, en and ja; nothing for the plain notice.
        const char *reason[3];
    };
    // An empty {} for the reason leaves all three pointers null, which the loop below takes to
    // mean that the plain notice is expected.
    const Case cases[] = {
        {"no step missed", {}, {}},
        {"the screen did not redraw",
         {Why::NoRepaint},
         {"没有重画", "never redrew", "再描画されませんでした"}},
        {"the pointer rested on a pin",
         {Why::NoRepaint, Why::PointerOnOwn},
         {"鼠标", "pointer", "ポインタ"}},
        {"the grab failed",
         {Why::PointerOnOwn, Why::GrabFailed},
         {"截取屏幕失败", "could not be grabbed", "取り込めません"}},
        {"a frame taken after the misses", {Why::GrabFailed, std::nullopt}, {}},
    };
    // The order must match the columns of reason, because one index picks both the language and
    // the expected words.
    const AppLanguage languages[] = {AppLanguage::zh, AppLanguage::en, AppLanguage::ja};
    // The language is shared by the whole program, so it is kept here and put back at the end;
    // otherwise later tests would run in Japanese.
    const AppLanguage was = AppLanguages::current();
    for (int l = 0; l < 3; ++l) {
        AppLanguages::setCurrentForTesting(languages[l]);
        // Looked up after the switch, so that it is in the language under test. A notice with a
        // reason must still begin with this text.
        const QString plain = L(QStringLiteral("没有截到内容"));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " +
                         AppLanguages::rawValue(languages[l]).toStdString());
            FrameMisses misses;
            for (const Step &step : c.steps) {
                if (step)
                    misses.missed(*step);
                else
                    misses.taken();
            }
            const LongShotEndToast toast = misses.nothingCaptured();
            EXPECT_TRUE(toast.text.startsWith(plain)) << toast.text.toStdString();
            // Looking at the first column is enough: a row fills in all three languages or none.
            if (!c.reason[0]) {
                EXPECT_EQ(toast.text, plain);
                EXPECT_EQ(toast.seconds, Toast::defaultSeconds);
                continue;
            }
            EXPECT_TRUE(toast.text.contains(QString::fromUtf8(c.reason[l])))
                << toast.text.toStdString();
            EXPECT_EQ(toast.seconds, FrameMisses::kNoticeSeconds);
        }
    }
    AppLanguages::setCurrentForTesting(was);
}

// Each notice shows on one line within the smallest screen, in every language;
// VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST(FrameMisses, EachNoticeFitsTheScreenInEachLanguage)
{
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    // Starts at the largest int so that the first screen replaces it.
    int narrowest = std::numeric_limits<int>::max();
    for (const QScreen *screen : QGuiApplication::screens())
        narrowest = std::min(narrowest, screen->availableGeometry().width());
    const AppLanguage was = AppLanguages::current();
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        FrameMisses refused;
        // The first refusal gives no text; it is needed so that the next one returns the notice
        // shown while capturing.
        refused.missed(Why::NoRepaint);
        const QString whileCapturing = refused.missed(Why::NoRepaint);
        FrameMisses pointer;
        pointer.missed(Why::PointerOnOwn);
        FrameMisses grab;
        grab.missed(Why::GrabFailed);
        // refused serves twice: its second miss gave the text shown during the capture, and asking
        // it for nothingCaptured() gives the text for the end.
        const struct {
            QString text;
            const char *name;
        } notices[] = {{whileCapturing, "no-repaint"},
                       {refused.nothingCaptured().text, "nothing-no-repaint"},
                       {pointer.nothingCaptured().text, "nothing-pointer"},
                       {grab.nothingCaptured().text, "nothing-grab"}};
        for (const auto &n : notices) {
            SCOPED_TRACE(std::string(n.name) + " in " +
                         AppLanguages::rawValue(language).toStdString());
            ASSERT_FALSE(n.text.isEmpty());
            Toast::show(n.text, FrameMisses::kNoticeSeconds);
            // The toast must already carry this text before it is measured, or the width could be
            // that of the notice before it.
            ASSERT_TRUE(test::waitUntil([&] { return test::toastText() == n.text; }));
            // With a narrowest screen of 1280 the toast may be 1240 wide at most.
            EXPECT_LE(Toast::current()->width(), narrowest - 40);
            if (!shots.isEmpty())
                Toast::current()->grab().save(
                    QString::fromLocal8Bit(shots) +
                    QStringLiteral("/longshot-miss-%1-%2.png")
                        .arg(QString::fromLatin1(n.name), AppLanguages::rawValue(language)));
        }
    }
    // Takes the last toast away so that a later test reading the toast text does not find it.
    Toast::dismiss();
    AppLanguages::setCurrentForTesting(was);
}
