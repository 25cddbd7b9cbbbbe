#include "LayerTestSupport.h"

#include "layers/AILayerWindow.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerRow.h"
#include "support/OpenWindows.h"
#include "support/OutsideText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::test;

namespace {

constexpr QRgb grey = 0xff808080;

// A full-size layer of a 200 × 100 image holding one opaque square.
LayerSubject squareLayer(const QRect &square, QColor colour)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(square, colour);
    painter.end();
    return {image, QRectF(0, 0, 200, 100), std::nullopt};
}

class LayerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage background(200, 100, QImage::Format_ARGB32_Premultiplied);
        background.fill(grey);
        // Layer 1 lies over part of layer 0; its half-transparent corner lets clicks through.
        LayerSubject front = squareLayer(QRect(40, 20, 40, 40), Qt::blue);
        for (int y = 20; y < 30; ++y)
            for (int x = 40; x < 50; ++x)
                front.image.setPixel(x, y, qPremultiply(qRgba(0, 0, 255, 32)));
        window = new AILayerWindow();
        window->showEditor(background, {squareLayer(QRect(20, 20, 40, 40), Qt::red), front});
        window->show();
        canvas = window->canvas();
        ASSERT_TRUE(canvas);
    }
    void TearDown() override { window->close(); }

    // The view point of an image pixel.
    QPointF viewPoint(QPointF image) const
    {
        const QRectF board = canvas->artboard();
        return board.topLeft() + image * (board.width() / 200);
    }
    void mouse(QEvent::Type type, QPointF at)
    {
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    }
    void drag(QPointF fromImage, QPointF byImage)
    {
        const QPointF from = viewPoint(fromImage);
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, from + byImage * (canvas->artboard().width() / 200) / 2);
        mouse(QEvent::MouseMove, from + byImage * (canvas->artboard().width() / 200));
        mouse(QEvent::MouseButtonRelease, from + byImage * (canvas->artboard().width() / 200));
    }

    AILayerWindow *window = nullptr;
    LayerCanvas *canvas = nullptr;
};

} // namespace

TEST_F(LayerWindow, ArtboardFitsTheImageWithAMargin)
{
    canvas->resize(432, 232);
    EXPECT_EQ(canvas->artboard(), QRectF(16, 16, 400, 200));
    canvas->resize(300, 400);
    EXPECT_EQ(canvas->artboard(), QRectF(16, 133, 268, 134));
}

TEST_F(LayerWindow, ClicksPickTheFrontMostOpaqueLayer)
{
    EXPECT_EQ(canvas->selected(), 0);
    EXPECT_TRUE(window->layerRows()[0]->isHighlighted());

    const struct {
        QPointF at;
        int selected;
    } clicks[] = {
        {{70, 50}, 1},  // only the front square
        {{45, 25}, 0},  // front alpha 32 there: falls through to the red square
        {{150, 80}, 0}, // no layer: the selection stays
        {{60, 40}, 1},  // both opaque: the front one
        {{10, 10}, 1},  // nothing there either
    };
    for (const auto &click : clicks) {
        mouse(QEvent::MouseButtonPress, viewPoint(click.at));
        mouse(QEvent::MouseButtonRelease, viewPoint(click.at));
        EXPECT_EQ(canvas->selected(), click.selected) << click.at.x() << "," << click.at.y();
        EXPECT_EQ(window->layerRows()[click.selected]->isHighlighted(), true);
        EXPECT_EQ(window->layerRows()[1 - click.selected]->isHighlighted(), false);
    }
    // The grey margin neither selects nor drags.
    const QPointF margin = canvas->artboard().topLeft() - QPointF(5, 5);
    mouse(QEvent::MouseButtonPress, margin);
    mouse(QEvent::MouseMove, margin + QPointF(40, 40));
    mouse(QEvent::MouseButtonRelease, margin + QPointF(40, 40));
    EXPECT_EQ(canvas->offset(1), QPointF(0, 0));

    // A row selects without the canvas' callback, and a drag from an empty spot moves the
    // selected layer.
    window->layerRows()[0]->click();
    EXPECT_EQ(canvas->selected(), 0);
    EXPECT_TRUE(window->layerRows()[0]->isHighlighted());
    drag({150, 80}, {10, 0});
    EXPECT_NEAR(canvas->offset(0).x(), 10, 1e-6);
    EXPECT_EQ(canvas->offset(1), QPointF(0, 0));
    window->resetLayer();
    EXPECT_EQ(canvas->offset(0), QPointF(0, 0));
}

TEST_F(LayerWindow, SavedCompositeHoldsTheMovedLayer)
{
    // Move the red square 100 pixels right and 50 down, partly out of the image.
    window->layerRows()[0]->click();
    drag({30, 30}, {100, 50});
    const QPointF moved = canvas->offset(0);
    EXPECT_NEAR(moved.x(), 100, 1e-6);
    EXPECT_NEAR(moved.y(), 50, 1e-6);

    QFileDialog *dialog = window->saveComposite();
    ASSERT_TRUE(dialog);
    const QString path = QDir(testRoot()).filePath(QStringLiteral("composite.png"));
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 0; }));
    QImage saved;
    ASSERT_TRUE(waitUntil([&] { return saved.load(path) && !saved.isNull(); }));
    EXPECT_EQ(saved.size(), QSize(200, 100));
    EXPECT_EQ(saved.pixel(30, 30), grey);             // where the square was
    EXPECT_EQ(saved.pixel(135, 80), qRgb(255, 0, 0)); // where it went
    EXPECT_EQ(saved.pixel(155, 95), qRgb(255, 0, 0)); // cut at the bottom edge
    EXPECT_EQ(saved.pixel(60, 40), qRgb(0, 0, 255));  // the front layer did not move
}

TEST_F(LayerWindow, ClosingTakesTheWindowOffTheList)
{
    // A split started as the question starts it: listed while open. The analysis of a small
    // image runs on the pool; closing at once drops it before any request is made (the
    // address would refuse it anyway).
    AIClient::Configuration config;
    config.key = QStringLiteral("k");
    config.base = QStringLiteral("http://127.0.0.1:9");
    QPointer<AILayerWindow> other = AILayerWindow::start(shapeScene({200, 100}, 1).image, config,
                                                         SplitMode::foreground, builtInServices());
    ASSERT_TRUE(other);
    EXPECT_TRUE(test::shownWindows<AILayerWindow>().contains(other.data()));
    EXPECT_EQ(other->message(), QStringLiteral("正在识别前景…"));
    AILayerWindow *closed = other.data();
    other->close();
    EXPECT_FALSE(test::shownWindows<AILayerWindow>().contains(closed));
    // The window goes away, and the split it started shows nothing more.
    EXPECT_TRUE(waitUntil([&] { return other.isNull(); }));
}

// Outside text in the layer window is shown as it is: a service's message (an error page)
// in the progress line and a layer's name from the locator in its row's tool tip; their
// markup is neither rendered nor followed.
TEST(LayerWindowOutsideText, MessagesAndNamesAreShownAsTheyAre)
{
    ImageTrap trap;
    ASSERT_TRUE(trap.ready());
    auto *window = new AILayerWindow();
    window->show();
    window->setMessage(trap.text());
    auto *label = window->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), trap.text());
    paint(label);

    QImage background(200, 100, QImage::Format_ARGB32_Premultiplied);
    background.fill(grey);
    LayerSubject named = squareLayer(QRect(20, 20, 40, 40), Qt::red);
    named.name = trap.text();
    window->showEditor(background, {named});
    LayerRow *row = window->layerRows().value(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(shownToolTip(row->toolTip()), trap.text());
    showToolTip(row, row->toolTip());
    row->grab();
    EXPECT_FALSE(trap.opened()) << "the image named in the text was read";
    window->close();
}

// At the smallest size six layers do not all fit: the rows leave the scroll bar its room
// instead of being cut by it.
TEST(LayerWindowList, RowsStayBesideTheScrollBar)
{
    QImage background(200, 100, QImage::Format_ARGB32_Premultiplied);
    background.fill(grey);
    QList<LayerSubject> layers;
    for (int i = 0; i < 6; ++i)
        layers.append(squareLayer(QRect(10 + 30 * i, 20, 20, 20), Qt::red));
    auto *window = new AILayerWindow();
    window->showEditor(background, layers);
    window->show();
    window->resize(620, 420);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(620, 420); }));
    auto *list = window->findChild<QScrollArea *>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }))
        << "six layers fit without scrolling: the case is not shown";
    const int viewport = list->viewport()->width();
    for (LayerRow *row : window->layerRows())
        EXPECT_LE(row->geometry().right() + 1, viewport) << row->tag();
    // Grown tall enough for every row, the rows take the whole width again.
    window->resize(620, 700);
    ASSERT_TRUE(waitUntil([&] { return !list->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(window->layerRows()[0]->width(), list->viewport()->width());
    window->close();
}

TEST(LayerWindowMessage, LongMessagesGrowTheLabelInsteadOfBeingCut)
{
    auto *window = new AILayerWindow();
    window->resize(620, 420);
    window->setMessage(
        QStringLiteral("接口返回 500：").append(QStringLiteral("服务暂时不可用，").repeated(30)));
    auto *label = window->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->y(), 0);
    window->close();
}
