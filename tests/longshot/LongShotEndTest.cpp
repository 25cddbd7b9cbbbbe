// The confirmation at the end of a scrolling capture: one toast that says the image was
// copied and, where the capture ended by itself for a reason, that reason, in every language.
#include "longshot/LongShotEnd.h"

#include "core/AppLanguage.h"
#include "output/Toast.h"
#include "support/TestSupport.h"
#include "support/ToastText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vistrel;

// The toast for Finished is the baseline in each language. PageEnd must give the same text and
// time, while the other ends must keep the words about the copy and add their reason.
TEST(LongShotEnd, OneToastSaysBothTheCopyAndWhyTheCaptureEnded)
{
    struct Case {
        const char *name;
        LongShotEnd end;
        // What names the reason in zh, en and ja; nothing for the plain confirmation.
        const char *reason[3];
    };
    // An empty {} leaves the three reason pointers null, which marks the ends that expect the
    // plain confirmation.
    const Case cases[] = {
        {"finished by the user", LongShotEnd::Finished, {}},
        {"the end of the page", LongShotEnd::PageEnd, {}},
        {"a page that did not scroll",
         LongShotEnd::NoScroll,
         {"页面没有滚动", "did not scroll", "スクロールしなかった"}},
        {"a picture that changed but was never joined",
         LongShotEnd::NotJoined,
         {"接不上第一屏", "never joined the first screen", "最初の画面につながらず"}},
        {"finished where stitching stood stopped",
         LongShotEnd::StitchStopped,
         {"只到拼接中断的地方", "ends where stitching stopped", "結合が止まったところまで"}},
        {"the time limit of automatic scrolling",
         LongShotEnd::TimeLimit,
         {"自动滚动已满 2 分钟", "2-minute limit", "上限の 2 分"}},
        {"the longest image", LongShotEnd::MaxLength, {"最大长度", "maximum length", "最大の長さ"}},
    };
    // One index runs over languages, copied and the columns of reason, so all three must keep the
    // order zh, en, ja.
    const AppLanguage languages[] = {AppLanguage::zh, AppLanguage::en, AppLanguage::ja};
    const char *copied[] = {"已复制到剪贴板", "copied to the clipboard", "クリップボードにコピー"};
    // Kept so that the program-wide language can be put back after the loop.
    const AppLanguage was = AppLanguages::current();
    for (int l = 0; l < 3; ++l) {
        AppLanguages::setCurrentForTesting(languages[l]);
        // Made after the language switch; a baseline from the previous language would never match.
        const LongShotEndToast plain = copiedToast(LongShotEnd::Finished);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " +
                         AppLanguages::rawValue(languages[l]).toStdString());
            const LongShotEndToast toast = copiedToast(c.end);
            // Checked before the branch, so the copy must be mentioned whether or not a reason
            // follows.
            EXPECT_TRUE(toast.text.contains(QString::fromUtf8(copied[l])))
                << toast.text.toStdString();
            // A row gives its reason in all three languages or in none, so the first column
            // decides for the row.
            if (!c.reason[0]) {
                EXPECT_EQ(toast.text, plain.text);
                EXPECT_EQ(toast.seconds, 1.8);
                continue;
            }
            EXPECT_TRUE(toast.text.contains(QString::fromUtf8(c.reason[l])))
                << toast.text.toStdString();
            // A sentence more to read: it stands longer than the plain confirmation.
            EXPECT_EQ(toast.seconds, 3);
        }
    }
    AppLanguages::setCurrentForTesting(was);
}

// Each toast shows its whole sentence on one line within the smallest screen, in every
// language; VISTREL_SCREENSHOT_DIR keeps a picture of each.
TEST(LongShotEnd, EachToastFitsTheScreenInEachLanguage)
{
    // When the variable is unset or empty, no pictures are saved and only the widths are checked.
    const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR");
    // Begins at the largest int, so any real screen width is smaller and takes its place.
    int narrowest = std::numeric_limits<int>::max();
    for (const QScreen *screen : QGuiApplication::screens())
        narrowest = std::min(narrowest, screen->availableGeometry().width());
    const AppLanguage was = AppLanguages::current();
    // Holds the ends whose toast carries a reason; Finished and PageEnd show the plain
    // confirmation and are not listed. The name goes into the failure trace and the picture's file
    // name.
    const struct {
        LongShotEnd end;
        const char *name;
    } ends[] = {{LongShotEnd::NoScroll, "no-scroll"},
                {LongShotEnd::NotJoined, "not-joined"},
                {LongShotEnd::StitchStopped, "stitch-stopped"},
                {LongShotEnd::TimeLimit, "time-limit"},
                {LongShotEnd::MaxLength, "max-length"}};
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        AppLanguages::setCurrentForTesting(language);
        for (const auto &e : ends) {
            SCOPED_TRACE(std::string(e.name) + " in " +
                         AppLanguages::rawValue(language).toStdString());
            const LongShotEndToast toast = copiedToast(e.end);
            Toast::show(toast.text, toast.seconds);
            // Toast::current() is read only after the new text is up, so that neither the width
            // nor the picture comes from the toast of the previous end.
            ASSERT_TRUE(test::waitUntil([&] { return test::toastText() == toast.text; }));
            QWidget *shown = Toast::current();
            // Keeps 40 points of the narrowest screen free: at 1280 wide, the toast may take up to
            // 1240.
            EXPECT_LE(shown->width(), narrowest - 40);
            if (!shots.isEmpty())
                shown->grab().save(
                    QString::fromLocal8Bit(shots) +
                    QStringLiteral("/longshot-end-%1-%2.png")
                        .arg(QString::fromLatin1(e.name), AppLanguages::rawValue(language)));
        }
    }
    // Removes the last toast, so that its text is not still there when another test looks for one.
    Toast::dismiss();
    AppLanguages::setCurrentForTesting(was);
}
