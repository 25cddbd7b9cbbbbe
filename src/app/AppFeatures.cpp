#include "app/AppFeatures.h"

#include "ocr/TextRecognition.h"
#include "output/HandOffs.h"
#include "overlay/CaptureSession.h"
#include "overlayopts/OverlayOptions.h"
#include "pin/PinWindow.h"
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
    handOffs.pin = [](const QImage &image, qreal scale, const QRectF &at) {
        PinWindow::pin(image, scale, at);
    };
    handOffs.shell = [](const QImage &image, qreal scale) { ShellWindow::open(image, scale); };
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
}

bool featureEnabled(Feature feature)
{
    switch (feature) {
    case Feature::aiImage:
        return bool(HandOffs::shared().editWithAI);
    case Feature::ocr:
        return CaptureSession::supports(CaptureIntent::ocr);
    case Feature::translate:
        return CaptureSession::supports(CaptureIntent::translate);
    case Feature::shell:
        return CaptureSession::supports(CaptureIntent::shell);
    case Feature::longShot:
        return CaptureSession::supports(CaptureIntent::longShot);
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
