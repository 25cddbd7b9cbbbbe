/*
 * Runs the saved picker choice and the two placement calculations through tables of literal inputs
 * and expected results, with no window opened. The store tests write raw values under the two
 * preference keys and read them back as a ShellChoice. They use a preference file in a temporary
 * directory, so cases share nothing. The geometry tests compare rectangles exactly, which works
 * because the numbers chosen divide evenly.
 */
#include "shell/ShellWindowModel.h"
#include "core/Prefs.h"

#include <QJsonValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vistrel;

TEST(ShellChoiceStore, ReadsTheLastChoiceAndFallsBackToTheFirstCases)
{
    struct Case {
        const char *what;
        QJsonValue style, background;
        ShellChoice choice;
    };
    const QJsonValue absent(QJsonValue::Undefined);
    const Case cases[] = {
        {"absent", absent, absent, {}},
        {"stored", 3, 2, {ShellStyle::Iphone, ShellBackground::Sunset}},
        {"the last cases", 4, 6, {ShellStyle::Ipad, ShellBackground::White}},
        // The frame is read as an integer (numeric text counts); the backdrop only when
        // it was stored as a whole number.
        {"text", QStringLiteral("2"), QStringLiteral("5"), {ShellStyle::Macbook, {}}},
        {"fraction", 1, 2.5, {ShellStyle::Browser, {}}},
        {"Boolean", 1, true, {ShellStyle::Browser, {}}},
        {"out of range", 5, 7, {}},
        {"negative", -1, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        PrefStore store(dir.filePath(QStringLiteral("prefs.json")));
        // An undefined value leaves its key out of the store entirely, which is how the absent
        // case differs from a stored but unusable value.
        if (!c.style.isUndefined())
            store.setValue(QStringLiteral("shellStyle"), c.style);
        if (!c.background.isUndefined())
            store.setValue(QStringLiteral("shellBG2"), c.background);
        const ShellChoice read = storedShellChoice(store);
        EXPECT_EQ(int(read.style), int(c.choice.style));
        EXPECT_EQ(int(read.background), int(c.choice.background));
    }
}

TEST(ShellChoiceStore, StoresIntegersThatReadBackAcrossStores)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
        PrefStore store(path);
        storeShellChoice(store, {ShellStyle::Iphone, ShellBackground::Sunset});
        EXPECT_TRUE(store.value(QStringLiteral("shellBG2")).isDouble());
        EXPECT_EQ(store.value(QStringLiteral("shellStyle")).toInt(), 3);
    }
    // The first store is destroyed by now, so the choice has to come from the file.
    PrefStore reopened(path);
    EXPECT_EQ(storedShellChoice(reopened),
              (ShellChoice{ShellStyle::Iphone, ShellBackground::Sunset}));
}

TEST(ShellPinRect, CentredOnThePointerEachSideLimitedOnItsOwn)
{
    struct Case {
        QSizeF framed;
        QPointF pointer;
        QRectF rect;
    };
    // 300 × 200 around (500, 400) starts at 500 − 150 = 350 and 400 − 100 = 300. Limits of 1000
    // and 760 apply per side, so 1200 × 300 becomes 1000 × 300 and loses its proportions.
    const Case cases[] = {
        {{300, 200}, {500, 400}, {350, 300, 300, 200}},
        {{1200, 900}, {500, 400}, {0, 20, 1000, 760}},
        {{1200, 300}, {1000, 500}, {500, 350, 1000, 300}},
        {{400, 2000}, {0, 0}, {-200, -380, 400, 760}},
        {{1000, 760}, {1500, 400}, {1000, 20, 1000, 760}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shellPinRect(c.framed, c.pointer), c.rect);
}

TEST(ShellPreviewFit, OwnSizeWhenItFitsElseShrunkAndCentred)
{
    struct Case {
        QSizeF image;
        QRectF bounds;
        QRectF shown;
    };
    // The smaller ratio wins: 1752 × 532 is halved to 876 × 266 and starts at (532 − 266) / 2 =
    // 133. In the third case the bounds' own origin is added: 10 + (876 − 438) / 2 = 229.
    const Case cases[] = {
        {{200, 100}, {0, 0, 876, 532}, {338, 216, 200, 100}},
        {{1752, 532}, {0, 0, 876, 532}, {0, 133, 876, 266}},
        {{876, 1064}, {10, 20, 876, 532}, {229, 20, 438, 532}},
        {{876, 532}, {0, 0, 876, 532}, {0, 0, 876, 532}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitProportionallyDown(c.image, c.bounds), c.shown);
    EXPECT_TRUE(fitProportionallyDown({0, 0}, {0, 0, 100, 100}).isEmpty());
}
