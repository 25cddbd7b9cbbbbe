#include "gfx/InterfaceStyle.h"
#include "core/L10nTables.h"

#include <QApplication>
#include <QPushButton>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// The columns of the rendered button whose pixels differ from its plain face in its middle
// row band: the text's ink. Returns the first and last such column.
std::pair<int, int> inkColumns(QPushButton &button)
{
    QImage image(button.size(), QImage::Format_RGB32);
    button.render(&image);
    const int top = button.height() / 4;
    const int bottom = button.height() * 3 / 4;
    // The face colour, 4 pixels in from the left edge.
    const QRgb face = image.pixel(4, button.height() / 2);
    int first = -1;
    int last = -1;
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = top; y <= bottom; ++y) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(face)) > 60) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST(InterfaceStyle, PushButtonsKeepAMarginAroundTheirTextInEveryLanguage)
{
    ASSERT_NE(qobject_cast<InterfaceStyle *>(QApplication::style()), nullptr)
        << "the program's style is in place";
    // Every text of the program, as the title of a button at its preferred size: the
    // margin on each side holds, whatever the language or the length.
    QStringList texts;
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::ja}) {
        const QHash<QString, QString> &table = l10nTable(language);
        for (auto it = table.begin(); it != table.end(); ++it)
            texts << it.key() << it.value();
    }
    for (const QString &text : std::as_const(texts)) {
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('&')))
            continue;
        QPushButton button(text);
        const int textWidth = button.fontMetrics().horizontalAdvance(text);
        ASSERT_GE(button.sizeHint().width(), textWidth + 2 * InterfaceStyle::buttonTextMargin)
            << text.toStdString();
    }
}

TEST(InterfaceStyle, TheLongTitlesOfTheWindowsShowWithRoomToTheirEdges)
{
    // The buttons that were found touching their frames, drawn at their preferred size.
    for (const char *title : {"Merge into One Paragraph", "1段落にまとめる", "すべてコピー",
                              "画面にピン留め", "合并成一段", "Copy All", "Pin to Screen"}) {
        SCOPED_TRACE(title);
        QPushButton button(QString::fromUtf8(title));
        button.resize(button.sizeHint());
        const auto [first, last] = inkColumns(button);
        ASSERT_GE(first, 0);
        EXPECT_GE(first, 10);
        EXPECT_LE(last, button.width() - 1 - 10);
    }
}

TEST(InterfaceStyle, ButtonsWithoutTextAndOtherControlsKeepTheirSize)
{
    InterfaceStyle style;
    QStyleOptionButton option;
    option.text = QString();
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_PushButton, &option, QSize(16, 16), nullptr),
              style.baseStyle()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(16, 16),
                                                  nullptr));
    option.text = QStringLiteral("OK");
    EXPECT_EQ(
        style.sizeFromContents(QStyle::CT_PushButton, &option, QSize(100, 16), nullptr).width(),
        100 + 2 * InterfaceStyle::buttonTextMargin);
}
