#include "overlay/BarLayout.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

BarInputs inputs(const QRectF &selection, std::optional<QSizeF> options = std::nullopt,
                 QSizeF bounds = {1280, 800})
{
    BarInputs in;
    in.bounds = bounds;
    in.selection = selection;
    in.toolbar = {610, 40};
    in.optionsBar = options;
    in.topBar = {300, 30};
    return in;
}

} // namespace

TEST(BarLayout, ToolbarGoesUnderOverOrInsideTheSelection)
{
    struct Case {
        const char *what;
        QRectF selection;
        QPointF toolbar;
    };
    const Case cases[] = {
        // 120 points from the bottom: 120 − 40 − 8 = 72 ≥ 4, under it, right-aligned.
        {"under", {500, 120, 300, 200}, {190, 72}},
        // 20 points from the bottom, room above: over it.
        {"over", {500, 20, 300, 200}, {190, 228}},
        // No room either way: inside, 8 points above its bottom.
        {"inside", {500, 20, 300, 760}, {190, 28}},
        // Touching the right edge: kept 4 points inside the view.
        {"right edge", {980, 300, 300, 100}, {666, 252}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BarPlacement p = placeBars(inputs(c.selection));
        EXPECT_EQ(p.toolbar, c.toolbar);
        EXPECT_FALSE(p.optionsBar);
    }
    // A toolbar wider than the view starts at x = 4.
    EXPECT_EQ(placeBars(inputs({10, 300, 100, 100}, std::nullopt, {500, 800})).toolbar.x(), 4);
}

TEST(BarLayout, OptionsBarSixPointsBeyondTheToolbar)
{
    const QSizeF options(400, 36);
    // Under the selection: the options bar goes under the toolbar.
    const BarPlacement under = placeBars(inputs({500, 200, 300, 200}, options));
    EXPECT_TRUE(under.optionsBelow);
    EXPECT_EQ(under.toolbar, QPointF(190, 152));
    ASSERT_TRUE(under.optionsBar);
    EXPECT_EQ(*under.optionsBar, QPointF(400, 110));

    // Over the selection: over the toolbar; the toolbar keeps room for it below the top.
    const BarPlacement over = placeBars(inputs({500, 20, 300, 200}, options));
    EXPECT_FALSE(over.optionsBelow);
    EXPECT_EQ(over.toolbar, QPointF(190, 228));
    EXPECT_EQ(*over.optionsBar, QPointF(400, 274));

    // The room under the selection must hold both bars: 200 − 48 − 42 < 4 is not enough.
    const BarPlacement tight = placeBars(inputs({500, 60, 300, 200}, options));
    EXPECT_FALSE(tight.optionsBelow);
}

TEST(BarLayout, TopBarOverTheSelectionElseInsideAtItsTop)
{
    EXPECT_EQ(placeBars(inputs({100, 100, 300, 200})).topBar, QPointF(100, 306));
    // Within the bar's height + 8 of the top edge: inside the selection at its top.
    EXPECT_EQ(placeBars(inputs({100, 100, 300, 680})).topBar, QPointF(100, 744));
    // Where it would cover the toolbar (placed over the selection), it goes inside too.
    EXPECT_EQ(placeBars(inputs({500, 20, 300, 200})).topBar, QPointF(500, 184));
    // Left-aligned with the selection, kept inside the view.
    EXPECT_EQ(placeBars(inputs({1100, 100, 100, 100})).topBar.x(), 976);
    EXPECT_EQ(placeBars(inputs({0, 100, 100, 100})).topBar.x(), 4);
}
