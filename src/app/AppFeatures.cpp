#include "app/AppFeatures.h"

#include "aiwindow/InstallAIWindow.h"
#include "layers/LayerSplit.h"
#include "multipick/MultiPick.h"
#include "ocr/TextRecognition.h"
#include "output/HandOffs.h"
#include "overlay/CaptureSession.h"
#include "overlayopts/OverlayOptions.h"
#include "pin/PinWindow.h"
#include "record/RecordResultWindow.h"
#include "record/ScreenRecorder.h"
#include "shell/ShellWindow.h"
#include "translate/TranslateWindow.h"

namespace vistrel {

AppFeatures &AppFeatures::shared()
{
    static AppFeatures features;
    return features;
}

void installWindowHandOffs()
{
    HandOffs &handOffs = HandOffs::shared();
    // The pins' menus and the frame window offer the hand-offs as they are when used.
    handOffs.pin = [&handOffs](const QImage &image, qreal scale, const QRectF &at) {
        PinWindow::pin(image, scale, at, handOffs);
    };
    handOffs.shell = [&handOffs](const QImage &image, qreal scale) {
        ShellWindow::open(image, scale, handOffs);
    };
    handOffs.pickRegionToRecord = [] {
        CaptureSession::start(CaptureIntent::record, Preselect::none(), std::nullopt);
    };
}

void installFeatures()
{
    installWindowHandOffs();
    // Text recognition and offline translation.
    installTextRecognition();
    installTranslation();
    // The options bar and the typing of annotation text.
    installOverlayOptions();
    // Shift-click picks several windows.
    installMultiPick();
    // The AI image window.
    installAIWindow();
    // The AI layer split and its layer editor.
    installLayerSplit();
    // Quitting finishes a running recording first (at most 10 s), then keeps the finished
    // recordings that wait unsaved in their result windows (at most 10 s more).
    if (!AppFeatures::shared().finishRecording) {
        AppFeatures::shared().finishRecording = [](std::function<void()> done) {
            ScreenRecorder::finishForQuit(
                [done = std::move(done)]() mutable {
                    RecordResultWindow::finishForQuit(std::move(done), 10000);
                },
                10000);
        };
    }
}

bool featureEnabled(Feature feature)
{
    const HandOffs &handOffs = HandOffs::shared();
    switch (feature) {
    case Feature::aiImage:
        return bool(handOffs.editWithAI);
    case Feature::ocr:
        return CaptureSession::supports(CaptureIntent::ocr, handOffs);
    case Feature::translate:
        return CaptureSession::supports(CaptureIntent::translate, handOffs);
    case Feature::shell:
        return CaptureSession::supports(CaptureIntent::shell, handOffs);
    case Feature::longShot:
        return CaptureSession::supports(CaptureIntent::longShot, handOffs);
    case Feature::record:
        return ScreenRecorder::isAvailable();
    }
    return false;
}

std::optional<Feature> featureOfAction(const QString &actionId)
{
    if (actionId == QLatin1String("shell"))
        return Feature::shell;
    if (actionId == QLatin1String("long"))
        return Feature::longShot;
    if (actionId == QLatin1String("record"))
        return Feature::record;
    if (actionId == QLatin1String("ocr"))
        return Feature::ocr;
    if (actionId == QLatin1String("translate"))
        return Feature::translate;
    return std::nullopt;
}

} // namespace vistrel
