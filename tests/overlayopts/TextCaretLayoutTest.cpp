#include "overlayopts/TextCaretLayout.h"

#include "annotate/Fonts.h"
#include "annotate/TextRender.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(TextCaretLayoutTest, TheCaretFollowsTheDrawnGlyphsLineByLine)
{
    const QFont font = Fonts::font(0, 26);
    const QString text = QStringLiteral("测试 text\nab");
    const TextCaretLayout layout(text, font);
    ASSERT_EQ(layout.lineCount(), 2);
    EXPECT_EQ(layout.lineHeight(), TextRender::lineHeight(font));

    // The caret after the widest line's last character sits at the block's right edge,
    // which the drawn text rounds up to whole points.
    const qreal endOfFirst = layout.xOf(7);
    EXPECT_NEAR(endOfFirst, TextRender::layout(text, font).size.width(), 1.0);
    // Positions advance from left to right, and the second line starts at x 0 one line down.
    qreal last = -1;
    for (int i = 0; i <= 7; ++i) {
        EXPECT_GT(layout.xOf(i), last) << i;
        last = layout.xOf(i);
    }
    EXPECT_EQ(layout.lineOf(7), 0);
    EXPECT_EQ(layout.lineOf(8), 1);
    const QRectF second = layout.caretRect(8, 2);
    EXPECT_DOUBLE_EQ(second.center().x(), 0);
    EXPECT_DOUBLE_EQ(second.top(), layout.lineHeight());
    EXPECT_GT(second.height(), 0.8 * 26);

    // A point maps back to the nearest caret position.
    for (const int p : {0, 2, 5, 8, 10}) {
        const QRectF caret = layout.caretRect(p, 2);
        EXPECT_EQ(layout.positionAt(caret.center() + QPointF(0.4, 0)), p) << p;
    }
    EXPECT_EQ(layout.positionAt(QPointF(-50, -50)), 0);
    EXPECT_EQ(layout.positionAt(QPointF(1e4, 1e4)), 10);
}

TEST(TextCaretLayoutTest, ASelectionCoversEachLineItTouches)
{
    const QFont font = Fonts::font(0, 20);
    const TextCaretLayout layout(QStringLiteral("abc\ndef\nghi"), font);
    const QList<QRectF> rects = layout.rangeRects(1, 9);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_DOUBLE_EQ(rects[0].left(), layout.xOf(1));
    // The line break counts: the band runs past the end of "abc".
    EXPECT_GT(rects[0].right(), layout.xOf(3));
    EXPECT_DOUBLE_EQ(rects[1].left(), 0);
    EXPECT_DOUBLE_EQ(rects[2].right(), layout.xOf(9));
    EXPECT_DOUBLE_EQ(rects[2].top(), 2 * layout.lineHeight());
    EXPECT_TRUE(layout.rangeRects(4, 4).isEmpty());

    const TextCaretLayout empty(QString(), font);
    EXPECT_EQ(empty.lineCount(), 1);
    EXPECT_DOUBLE_EQ(empty.xOf(0), 0);
}
