#pragma once

#include "app/AppFeatures.h"
#include "capture/ScreenTestSupport.h"
#include "core/ExportFormat.h"
#include "core/Prefs.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayTestSupport.h"
#include "overlayopts/OverlayOptions.h"
#include "support/ToastText.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

namespace vistrel::test {

// Captures over a fixed desktop of noise on both monitors, with the options bar and the
// text editor installed as the program installs them, saving into a private folder.
class OverlayOptionsTest : public ::testing::Test {
protected:
    // A noise picture over the whole desktop (above other programs' windows).
    static PictureWindow *desktop()
    {
        PictureWindow *&window = desktopWindow();
        if (!window)
            window = new PictureWindow(QRect(0, 0, 2560, 800), overrideRedirect());
        if (!window->isVisible()) {
            window->show();
            waitUntilShown(window->picture(), QPoint(0, 0));
        }
        return window;
    }
    // Takes every noise picture of this process away, so that other programs' windows
    // show; returns them, to show them again.
    static QList<QWidget *> hideDesktops()
    {
        QList<QWidget *> hidden;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (dynamic_cast<PictureWindow *>(w) && w->isVisible()) {
                w->hide();
                hidden.append(w);
            }
        }
        return hidden;
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        handoffs_ = HandOffs::shared();
        installWindowHandOffs();
        installOverlayOptions();
        Prefs::setSaveDir(folder_.path());
        Prefs::setExportFormat(ExportFormat::png);
        Prefs::setAutoSave(false);
        Prefs::setCornerRadius(0);
        Prefs::setShadow(false);
        Prefs::setLastRegion(std::nullopt);
    }
    void TearDown() override
    {
        if (CaptureSession *s = CaptureSession::current())
            s->end();
        ASSERT_TRUE(waitForEnd());
        OverlayHooks::shared() = {};
        HandOffs::shared() = handoffs_;
    }

    QStringList saved() const { return QDir(folder_.path()).entryList(QDir::Files); }
    QString savedPath(const QString &name) const { return folder_.filePath(name); }

    QTemporaryDir folder_;
    HandOffs handoffs_;

private:
    static PictureWindow *&desktopWindow()
    {
        static PictureWindow *window = nullptr;
        return window;
    }
};

} // namespace vistrel::test
