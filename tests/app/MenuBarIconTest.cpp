#include "app/MenuBarIcon.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

constexpr qreal kScale = 4;

// The coverage of the icon at a point given in its own y-up points.
int coverageAt(const QImage &image, QPointF p)
{
    const int x = int(p.x() * kScale);
    const int y = int((MenuBarIcon::size.height() - p.y()) * kScale);
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST(MenuBarIcon, BracketsSparkleAndGapsSitWhereTheDesignDrawsThem)
{
    const QImage image = MenuBarIcon::icon().image(Qt::black, kScale);
    ASSERT_EQ(image.size(), QSize(80, 72));
    struct Case {
        QPointF at;
        bool inked;
        const char *what;
    };
    const Case cases[] = {
        {{2, 14}, true, "top-left bracket, vertical arm"},
        {{5, 15.5}, true, "top-left bracket, horizontal arm"},
        {{2, 4}, true, "bottom-left bracket"},
        {{5, 2.5}, true, "bottom-left bracket, horizontal arm"},
        {{17, 4}, true, "bottom-right bracket"},
        {{14, 2.5}, true, "bottom-right bracket, horizontal arm"},
        {{17.3, 15}, true, "sparkle centre"},
        {{17.3, 17.5}, true, "sparkle, towards the top tip"},
        {{2, 9}, false, "gap between the left brackets"},
        {{17, 9.3}, false, "gap between the bottom-right bracket and the sparkle"},
        {{9.5, 15.5}, false, "open top edge"},
        {{9.5, 2.5}, false, "open bottom edge"},
        {{15.2, 12.2}, false, "between the sparkle's left and bottom tips (pinched side)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(coverageAt(image, c.at) > 128, c.inked) << c.what;
}

TEST(MenuBarIcon, WordIsCentredOnTheFrame)
{
    const QImage image = MenuBarIcon::icon().image(Qt::black, kScale);
    // The word's ink: everything inside the frame, away from the brackets.
    const QRectF inside(3.5 * kScale, (18 - 14) * kScale, 12 * kScale, 10 * kScale);
    QRectF ink;
    for (int y = int(inside.top()); y < int(inside.bottom()); ++y) {
        for (int x = int(inside.left()); x < int(inside.right()); ++x) {
            if (qAlpha(image.pixel(x, y)) > 128)
                ink |= QRectF(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    const QPointF centre = ink.center() / kScale;
    // Centred on (9.5, 9) of the frame, y up; the word's ink may sit a little off its
    // line box, so allow for the font's own spacing.
    EXPECT_NEAR(centre.x(), 9.5, 0.8);
    EXPECT_NEAR(18 - centre.y(), 9.0, 1.2);
    EXPECT_GT(ink.width() / kScale, 6);
    EXPECT_LT(ink.width() / kScale, 13);
}

TEST(MenuBarIcon, TheTrayIconShowsOnDarkAndOnLightPanels)
{
    const QImage icon = MenuBarIcon::trayImage(2);
    ASSERT_FALSE(icon.isNull());
    EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), 2);
    EXPECT_EQ(icon.size(), QSize(44, 40));
    // Over panels from black to white, many pixels stand out clearly from the panel.
    for (const int grey : {0, 40, 128, 215, 255}) {
        SCOPED_TRACE(grey);
        QImage panel(icon.size(), QImage::Format_ARGB32_Premultiplied);
        panel.fill(QColor(grey, grey, grey));
        QPainter p(&panel);
        QImage plain = icon;
        plain.setDevicePixelRatio(1);
        p.drawImage(0, 0, plain);
        p.end();
        int contrasting = 0;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x)
                contrasting += std::abs(qGray(panel.pixel(x, y)) - grey) > 100;
        EXPECT_GT(contrasting, 80);
    }
    EXPECT_FALSE(MenuBarIcon::trayIcon().isNull());
}
