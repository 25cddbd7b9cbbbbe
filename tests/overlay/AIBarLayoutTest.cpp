// Where the AI request bar puts its field and buttons: one 50-point row when the field keeps
// at least 140 points, else the field on top and the buttons flowing onto 28-point lines
// below it, 32 apart. Frames are in the bar's points, origin bottom left.
#include "core/AppLanguage.h"
#include "overlay/AIBar.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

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

namespace {

// The rows of the field that its hint inks: the field painted with and without its hint,
// compared. Empty when nothing differs.
std::pair<int, int> hintRows(QPlainTextEdit *field)
{
    const QString hint = field->placeholderText();
    const QImage with = field->grab().toImage();
    field->setPlaceholderText(QString());
    const QImage without = field->grab().toImage();
    field->setPlaceholderText(hint);
    int top = -1, bottom = -1;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

} // namespace

// The request field's hint shows whole, on two lines, in every language: the width and
// height the bar gives it (what the program passes as the one-row threshold and the
// field's height) hold all of it, measured alike before and after the field's style
// applies; one point narrower the hint needs a third line.
TEST(AIBarField, TheHintFitsWhereTheBarPutsIt)
{
    const auto restore = qScopeGuard([] { AppLanguages::setCurrentForTesting(AppLanguage::zh); });
    for (const AppLanguage language : {AppLanguage::zh, AppLanguage::en, AppLanguage::ja}) {
        SCOPED_TRACE(testing::Message() << "language " << int(language));
        AppLanguages::setCurrentForTesting(language);
        QWidget host;
        host.setStyleSheet(QStringLiteral("background: rgb(40,40,40);"));
        QPlainTextEdit *field = aiRequestField([] {}, &host);
        const AIBarFieldFit first = aiBarFieldFit(*field); // as the first build measures
        host.resize(1200, 200);
        host.show();
        ASSERT_TRUE(test::waitUntil([&] { return field->isVisible(); }));
        const AIBarFieldFit later = aiBarFieldFit(*field);
        EXPECT_EQ(first.minWidth, later.minWidth);
        EXPECT_EQ(first.height, later.height);

        // The program's threshold: the field of a one-row bar keeps this width at least.
        AIBarInputs in;
        in.viewWidth = 1280;
        in.buttons = buttons();
        in.minField = std::max<qreal>(140, later.minWidth);
        in.fieldHeight = std::max<qreal>(38, later.height);
        const qreal need = 9 + 32 + 24 + 340 + 16;
        in.toolbarWidth = in.minField + need;
        const AIBarLayout oneRow = aiBarLayout(in);
        ASSERT_TRUE(oneRow.oneRow);
        EXPECT_EQ(oneRow.field.width(), in.minField);
        EXPECT_LE(oneRow.field.height(), 50 - 2);
        in.toolbarWidth -= 1;
        EXPECT_FALSE(aiBarLayout(in).oneRow);

        // At that size the hint is drawn whole inside the frame: a taller field draws
        // nothing more below it.
        const int width = int(std::ceil(in.minField));
        const int height = int(in.fieldHeight);
        field->setGeometry(0, 0, width, height);
        const auto [top, bottom] = hintRows(field);
        ASSERT_GE(top, 0) << "no hint drawn";
        field->setGeometry(0, 0, width, height + 60);
        const auto [tallTop, tallBottom] = hintRows(field);
        EXPECT_EQ(tallTop, top);
        EXPECT_EQ(tallBottom, bottom) << "cut at the bottom of a " << height << "-point field";
        EXPECT_LT(tallBottom, height - field->frameWidth());
        // One point narrower than the measured width, the hint takes a third line.
        if (later.minWidth > 140) {
            field->setGeometry(0, 0, int(std::ceil(later.minWidth)) - 1, height + 60);
            EXPECT_GT(hintRows(field).second, tallBottom);
        }
    }
}
