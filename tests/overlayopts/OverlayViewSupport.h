#pragma once

#include "annotate/Fonts.h"
#include "app/AppFeatures.h"
#include "output/HandOffs.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayView.h"
#include "overlayopts/OverlayOptions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>

#include <gtest/gtest.h>

namespace vistrel::test {

// A noisy screenshot of the primary screen at scale 1.
inline ScreenShot noiseShot()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    return ScreenShot(screen, 1, image);
}

// A click of the left button at a point of a widget, as the user gives it.
inline void click(QWidget *widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  int count = 1)
{
    const QPointF p(at);
    const QPointF global(widget->mapToGlobal(at));
    for (int i = 0; i < count; ++i) {
        QMouseEvent press(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, p,
                          global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Overlay views with the options bar and the text editor installed, as the program runs
// them; every hook is taken off again afterwards.
class OptionsViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Fonts::registerBundled(); }
    void SetUp() override
    {
        handoffs_ = HandOffs::shared();
        installWindowHandOffs();
        installOverlayOptions();
    }
    void TearDown() override
    {
        OverlayHooks::shared() = {};
        HandOffs::shared() = handoffs_;
    }

    HandOffs handoffs_;
};

} // namespace vistrel::test
