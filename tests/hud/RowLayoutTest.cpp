/*
 * Checks how a HUD row is measured and then applied to widgets. rowFrames is pure arithmetic and
 * keeps fractions; layoutRow takes real widgets at their current sizes, makes them children of the
 * bar, places them in whole pixels and resizes the bar. Calling layoutRow again on the same bar
 * replaces its contents, and views left out of the new list are detached first and deleted later.
 */
#include "hud/RowLayout.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

struct RowCase {
    const char *name;
    QList<QSizeF> sizes;
    qreal height, padding, spacing;
    qreal width;
};

QList<QSizeF> repeat(int count, QSizeF size)
{
    return QList<QSizeF>(count, size);
}

QList<QSizeF> overlayToolbar()
{
    // Seven tool buttons, a separator, five action buttons, a separator, five more.
    QList<QSizeF> sizes = repeat(7, {32, 32});
    sizes << QSizeF(9, 20) << repeat(5, {32, 32}) << QSizeF(9, 20) << repeat(5, {32, 32});
    return sizes;
}

} // namespace

TEST(RowLayout, WidthsOfRows)
{
    // The width is the sum of the widths + 2 · padding + (count − 1) · spacing. The toolbar has 19
    // views: 17 · 32 + 2 · 9 = 562, plus 12, plus 18 · 2, gives 610. With no views the same
    // formula yields 2 · 6 − 2 = 10.
    const RowCase cases[] = {
        {"empty row with the defaults", {}, 40, 6, 2, 10},
        {"empty row, wide padding", {}, 36, 10, 4, 16},
        {"one button", {{32, 32}}, 40, 6, 2, 44},
        {"overlay toolbar", overlayToolbar(), 40, 6, 2, 610},
        {"three size dots", repeat(3, {24, 24}), 36, 8, 4, 96},
        {"fractional sizes stay fractional", {{10.5, 8}, {3.25, 8}}, 20, 6, 2, 27.75},
    };
    for (const RowCase &c : cases) {
        const RowFrames row = rowFrames(c.sizes, c.height, c.padding, c.spacing);
        EXPECT_DOUBLE_EQ(row.width, c.width) << c.name;
        ASSERT_EQ(row.frames.size(), c.sizes.size()) << c.name;
    }
}

TEST(RowLayout, PlacesLeftToRightCentredAndUnrounded)
{
    // Each x is the previous x plus that view's width plus the spacing: 8, 8 + 32 + 4 = 44, 44 + 9
    // + 4 = 57, 57 + 40 + 4 = 101.
    const RowFrames row = rowFrames({{32, 32}, {9, 20}, {40, 27}, {22, 22}}, 36, 8, 4);
    const QList<QRectF> expected = {
        {8, 2, 32, 32},
        {44, 8, 9, 20},
        {57, 4.5, 40, 27}, // (36 − 27) / 2 stays 4.5
        {101, 7, 22, 22},
    };
    ASSERT_EQ(row.frames.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(row.frames[i], expected[i]) << "view " << i;
        // Every view's middle is the row's middle.
        EXPECT_DOUBLE_EQ(row.frames[i].center().y(), 18) << "view " << i;
    }
}

TEST(RowLayout, AppliesFramesToWidgets)
{
    QWidget bar;
    auto *tall = new QWidget;
    tall->resize(32, 32);
    auto *odd = new QWidget;
    odd->resize(20, 27); // (40 − 27) / 2 = 6.5 from the bottom
    // The views have no parent until this call; afterwards the bar owns them and deletes them with
    // itself. The width is 6 + 32 + 2 + 20 + 6 = 66.
    const qreal width = layoutRow({tall, odd}, &bar, 40, 6, 2);

    EXPECT_DOUBLE_EQ(width, 66);
    EXPECT_EQ(bar.size(), QSize(66, 40));
    EXPECT_EQ(tall->parentWidget(), &bar);
    EXPECT_EQ(tall->geometry(), QRect(6, 4, 32, 32));
    // Rounded only when applied: 6.5 from the bottom is 6.5 from the top, rounded to 7.
    EXPECT_EQ(odd->geometry(), QRect(40, 7, 20, 27));
    // Qt hides a widget when its parent changes, so the row has to make its views showable again.
    EXPECT_FALSE(odd->isHidden());
}

TEST(RowLayout, ARebuiltRowReplacesTheOldOne)
{
    QWidget bar;
    auto *kept = new QWidget;
    kept->resize(10, 10);
    // A QPointer turns null when its widget is destroyed, which lets the test tell detached from
    // deleted.
    QPointer<QWidget> dropped = new QWidget;
    dropped->resize(10, 10);
    layoutRow({kept, dropped}, &bar, 20);
    ASSERT_EQ(bar.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 2);

    const qreal width = layoutRow({kept}, &bar, 20);
    EXPECT_DOUBLE_EQ(width, 22);
    EXPECT_EQ(bar.findChildren<QWidget *>(Qt::FindDirectChildrenOnly), QList<QWidget *>{kept});
    EXPECT_EQ(kept->pos(), QPoint(6, 5));
    // The dropped view is detached at once and deleted by the event loop.
    ASSERT_FALSE(dropped.isNull());
    EXPECT_EQ(dropped->parentWidget(), nullptr);
    // No event loop runs in the test, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());

    // An empty row empties the bar and leaves it 2 × padding − spacing wide.
    EXPECT_DOUBLE_EQ(layoutRow({}, &bar, 20), 10);
    EXPECT_EQ(bar.width(), 10);
    EXPECT_TRUE(bar.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty());
}

TEST(RowLayout, KeepsAViewHiddenThatWasHiddenOnPurpose)
{
    QWidget bar;
    // isVisible() is true only if the ancestors are shown as well.
    bar.show();
    auto *shown = new QWidget;
    auto *hidden = new QWidget;
    hidden->hide();
    // A new QWidget reports isHidden() even before anyone calls hide(), so that flag alone cannot
    // tell these two views apart. The explicit hide() is what must survive the layout.
    layoutRow({shown, hidden}, &bar, 20);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(hidden->isHidden());
}
