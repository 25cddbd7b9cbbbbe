#include "gfx/PlainText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Outside text that looks like markup is shown as its characters, in the label's look; a
// label without a colour takes the role it is given.
TEST(PlainLabel, ShowsMarkupAsItsCharactersInItsLook)
{
    QWidget parent;
    const QString markup = QStringLiteral("<b>bold</b> &amp; <img src=\"x.png\">");
    QLabel *label = plainLabel(
        markup, {.pixelSize = 17, .weight = QFont::DemiBold, .color = QColor(10, 200, 30)},
        &parent);
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font().pixelSize(), 17);
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(10, 200, 30));
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(markup));

    QLabel other;
    stylePlain(&other, {.pixelSize = 11, .role = QPalette::PlaceholderText});
    EXPECT_EQ(other.textFormat(), Qt::PlainText);
    EXPECT_EQ(other.foregroundRole(), QPalette::PlaceholderText);
}

} // namespace
