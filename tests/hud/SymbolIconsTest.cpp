/*
 * Checks the icon set from two sides: names used in the program's sources must have an icon, and
 * the icons in the set must draw something sensible. The first is done by scanning source text for
 * symbol literals, the second by rendering icons and measuring their alpha with coverage. Further
 * tests cover size, weight, tinting and the QIcon made from an icon, and probe the hand-drawn tool
 * icons at known points of their geometry.
 */
#include "hud/SymbolIcons.h"
#include "hud/ToolIcons.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Every symbol name written as a literal in the sources below a folder of the tree.
QSet<QString> symbolNamesIn(const QString &folder)
{
    QSet<QString> names;
    // The macro has to be a string literal, as it is joined to the slash at compile time.
    const QString src = QStringLiteral(VISTREL_SOURCE_DIR "/") + folder;
    // The capture is the text between the quotes. Excluding backslashes keeps this very line from
    // matching itself, and \b rejects longer suffixes that merely begin with _sym. The raw string
    // needs its own delimiter because the pattern contains a parenthesis followed by a quote.
    // Names built with SymbolName::fromString are not found by this scan.
    const QRegularExpression literal(QStringLiteral(R"re("([^"\\]+)"_sym\b)re"));
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &m : literal.globalMatch(text))
            names.insert(m.captured(1));
    }
    return names;
}

// How much of the icon's box the drawing covers (0 … 1), and whether it touches the
// outermost pixels (a drawing cut off at the box edge).
struct Coverage {
    double fraction = 0;
    bool touchesEdge = false;
};

Coverage coverage(const QImage &image)
{
    Coverage c;
    qint64 total = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            total += a;
            // Only pixels more than half opaque count as touching, so a faint antialiased fringe
            // on the border is accepted.
            if (a > 128 && (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1))
                c.touchesEdge = true;
        }
    }
    // Alpha is summed, so a half-covered pixel counts half. In a 40 × 40 image 80 opaque pixels
    // give 80 / 1600 = 0.05. The image must not be empty, as its area is the divisor.
    c.fraction = double(total) / (255.0 * image.width() * image.height());
    return c;
}

} // namespace

TEST(SymbolIcons, EveryNameUsedInTheProgramHasAnIcon)
{
    // The scan itself finds the literals of this test folder.
    EXPECT_TRUE(symbolNamesIn(QStringLiteral("tests/hud")).contains(QStringLiteral("stop.fill")));

    // If the scan found nothing, the loop below would pass without checking a single name; the
    // known literal above guards against a broken path or pattern. A new symbol literal under src
    // needs its icon in the set for this test to pass.
    const QSet<QString> used = symbolNamesIn(QStringLiteral("src"));
    for (const QString &name : used) {
        EXPECT_TRUE(SymbolIcons::contains(SymbolName::fromString(name)))
            << "no icon for \"" << name.toStdString() << "\"_sym";
    }
}

TEST(SymbolIcons, EveryIconIsDrawnAndDistinct)
{
    const QStringList names = SymbolIcons::names();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "duplicate name";
    // Stays in step with names: images[i] was drawn from names[i]. A null icon ends the test
    // instead of being skipped, so the indices cannot drift apart and the message below names the
    // right pair.
    QList<QImage> images;
    for (const QString &name : names) {
        const TemplateIcon icon = SymbolIcons::icon(SymbolName::fromString(name), 15);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_DOUBLE_EQ(icon.size().width(), SymbolIcons::boxSide(15));
        const QImage image = icon.image(Qt::white, 2);
        const Coverage c = coverage(image);
        EXPECT_GT(c.fraction, 0.05) << name.toStdString() << " is (nearly) empty";
        EXPECT_LT(c.fraction, 0.8) << name.toStdString() << " is a blot";
        EXPECT_FALSE(c.touchesEdge) << name.toStdString() << " is cut off at its box";
        // Compares with all earlier images, so every pair is checked once. Only pixel-for-pixel
        // equality fails; icons that are merely similar pass.
        for (qsizetype i = 0; i < images.size(); ++i)
            EXPECT_NE(images[i], image)
                << name.toStdString() << " looks like " << names[i].toStdString();
        images << image;
    }
}

TEST(SymbolIcons, WeightAndSizeAndUnknownNames)
{
    EXPECT_FALSE(SymbolIcons::contains(SymbolName::fromString(QStringLiteral("no.such.symbol"))));
    EXPECT_TRUE(
        SymbolIcons::icon(SymbolName::fromString(QStringLiteral("no.such.symbol")), 15).isNull());
    // A known name at size 0 gives a null icon, just as an unknown name does.
    EXPECT_TRUE(SymbolIcons::icon("pin"_sym, 0).isNull());

    const TemplateIcon small = SymbolIcons::icon("xmark"_sym, 11);
    const TemplateIcon large = SymbolIcons::icon("xmark"_sym, 18);
    EXPECT_LT(small.size().width(), large.size().width());
    const double regular =
        coverage(SymbolIcons::icon("xmark"_sym, 15).image(Qt::white, 2)).fraction;
    const double semibold =
        coverage(SymbolIcons::icon("xmark"_sym, 15, SymbolWeight::Semibold).image(Qt::white, 2))
            .fraction;
    // The heavier weight must cover at least 15 % more of its box, so a weight that is accepted
    // but has no effect on the strokes fails.
    EXPECT_GT(semibold, regular * 1.15);
}

TEST(TemplateIcon, TintsTheWholeDrawingAndScales)
{
    const TemplateIcon icon = SymbolIcons::icon("stop.fill"_sym, 15);
    const QImage red = icon.image(QColor(255, 0, 0), 1);
    const QImage blue2x = icon.image(QColor(0, 0, 255, 128), 2);
    EXPECT_EQ(red.devicePixelRatio(), 1);
    EXPECT_EQ(blue2x.devicePixelRatio(), 2);
    EXPECT_EQ(blue2x.size(), red.size() * 2);
    EXPECT_EQ(red.pixelColor(red.width() / 2, red.height() / 2), QColor(255, 0, 0));
    // A translucent tint stays uniform where strokes overlap.
    EXPECT_EQ(blue2x.pixelColor(blue2x.width() / 2, blue2x.height() / 2), QColor(0, 0, 255, 128));
    EXPECT_EQ(qAlpha(red.pixel(0, 0)), 0);

    const QIcon qicon = icon.icon(Qt::white);
    // 18 points at a ratio of 2 make a 36 × 36 pixmap, so pixel (18, 18) below is its centre,
    // inside the solid square.
    const QPixmap pixmap = qicon.pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(pixmap.devicePixelRatio(), 2);
    const QImage normal = pixmap.toImage();
    const QImage disabled = qicon.pixmap(QSize(18, 18), 2.0, QIcon::Disabled).toImage();
    EXPECT_EQ(qAlpha(normal.pixel(18, 18)), 255);
    // The disabled variant is drawn at about half alpha: 255 / 2 ≈ 128.
    EXPECT_NEAR(qAlpha(disabled.pixel(18, 18)), 128, 2);
}

TEST(ToolIcons, ThreeDrawnIconsMadeOnce)
{
    // Equal addresses show that one shared object is returned. The loop below relies on that too,
    // as it keeps pointers to the icons.
    EXPECT_EQ(&ToolIcons::ocr(), &ToolIcons::ocr());
    for (const TemplateIcon *icon : {&ToolIcons::ocr(), &ToolIcons::shapes(), &ToolIcons::ai()}) {
        EXPECT_EQ(icon->size(), QSizeF(20, 20));
        EXPECT_GT(coverage(icon->image(Qt::black, 2)).fraction, 0.05);
    }
    // The shapes icon, at 2 pixels per point: the square's stroke at x 2.5 and the
    // circle's at x 7.5 (y 12.5); inside the circle and outside both stays empty.
    const QImage shapes = ToolIcons::shapes().image(Qt::black, 2);
    // Pixel indices are points times 2: (5, 14) is the point (2.5, 7) and (15, 25) is (7.5, 12.5).
    // The empty samples are (12.5, 15) inside the circle and (18, 2) outside both shapes.
    EXPECT_GT(qAlpha(shapes.pixel(5, 14)), 200);
    EXPECT_GT(qAlpha(shapes.pixel(15, 25)), 200);
    EXPECT_EQ(qAlpha(shapes.pixel(25, 30)), 0);
    EXPECT_EQ(qAlpha(shapes.pixel(36, 4)), 0);
    // The sparkle of the AI icon reaches (19.7, 4) and its centre (16.5, 4) is filled.
    const QImage ai = ToolIcons::ai().image(Qt::black, 4);
    // At 4 pixels per point (66, 16) is the sparkle's centre (16.5, 4), while (66, 1) is at y
    // 0.25, above its upper tip.
    EXPECT_GT(qAlpha(ai.pixel(66, 16)), 200);
    EXPECT_EQ(qAlpha(ai.pixel(66, 1)), 0);
}
