// Where the AI request bar puts its field and buttons: one 50-point row when the field keeps
// at least 140 points, else the field on top and the buttons flowing onto 28-point lines
// below it, 32 apart. Frames are in the bar's points, origin bottom left.
#include "overlay/AIBar.h"

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Four presets and the split button, 22 points high as the small push buttons are.
QList<QSizeF> buttons()
{
    return {{70, 22}, {70, 22}, {60, 22}, {70, 22}, {70, 22}};
}

struct Case {
    const char *what;
    qreal viewWidth;
    qreal toolbarWidth;
    qreal dictationWidth;
    bool oneRow;
    QSizeF size;
    QRectF field;
    QRectF submit;
    QRectF firstButton;
    QRectF lastButton;
};

} // namespace

TEST(AIBarLayout, OneRowOrSeveral)
{
    const QList<Case> cases{
        // need = 9 + (28 + 28 + 8) + 24 + 340 + 4 × 4 = 453.
        {"with a dictation button",
         1280,
         640,
         28,
         true,
         {640, 50},
         {8, 6, 187, 38},
         {231, 11, 28, 28},
         {276, 14, 70, 22},
         {562, 14, 70, 22}},
        // Without dictation neither its width nor its gap counts: need = 9 + (28 + 4) + 24
        // + 340 + 16 = 421, and the last button ends 8 points inside the bar.
        {"without dictation",
         1280,
         640,
         0,
         true,
         {640, 50},
         {8, 6, 219, 38},
         {231, 11, 28, 28},
         {276, 14, 70, 22},
         {562, 14, 70, 22}},
        {"the field at exactly 140",
         1280,
         561,
         0,
         true,
         {561, 50},
         {8, 6, 140, 38},
         {152, 11, 28, 28},
         {197, 14, 70, 22},
         {483, 14, 70, 22}},
        // One point less: the buttons go onto a line of their own under the field.
        {"one point short",
         1280,
         560,
         0,
         false,
         {560, 86},
         {8, 40, 512, 38},
         {524, 45, 28, 28},
         {8, 11, 70, 22},
         {294, 11, 70, 22}},
        // The view is narrower than the tool bar: 292 points; three buttons fit a line.
        {"a narrow screen",
         300,
         640,
         0,
         false,
         {292, 118},
         {8, 72, 244, 38},
         {256, 77, 28, 28},
         {8, 43, 70, 22},
         {82, 11, 70, 22}},
        // Nothing fits: the field keeps 1 point and every button has a line of its own.
        {"a tiny view",
         40,
         640,
         0,
         false,
         {32, 214},
         {8, 168, 1, 38},
         {13, 173, 28, 28},
         {8, 139, 70, 22},
         {8, 11, 70, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AIBarInputs in;
        in.viewWidth = c.viewWidth;
        in.toolbarWidth = c.toolbarWidth;
        in.dictationWidth = c.dictationWidth;
        in.buttons = buttons();
        const AIBarLayout layout = aiBarLayout(in);
        EXPECT_EQ(layout.oneRow, c.oneRow);
        EXPECT_EQ(layout.size, c.size);
        EXPECT_EQ(layout.field, c.field);
        EXPECT_EQ(layout.submit, c.submit);
        EXPECT_EQ(layout.dictation.has_value(), c.dictationWidth > 0);
        EXPECT_EQ(layout.separator.has_value(), c.oneRow);
        ASSERT_EQ(layout.buttons.size(), 5);
        EXPECT_EQ(layout.buttons.first(), c.firstButton);
        EXPECT_EQ(layout.buttons.last(), c.lastButton);
    }
}
